import { hydrateRoot } from "react-dom/client";
import { App } from "./App";
import "./styles.css";

// The document already holds the start state, written at build time; React takes it over.
hydrateRoot(document.getElementById("root")!, <App />);
