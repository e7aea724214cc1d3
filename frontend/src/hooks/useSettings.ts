import { useCallback, useEffect, useState } from "react";
import { bodyOf, fieldsOf, getBrowsers, getSettings, putSettings, text } from "../service";
import {
  DEFAULT_SETTINGS,
  parseBrowsers,
  parseSettings,
  type Browser,
  type Settings,
} from "../settings";
import { fileFromShell } from "../localFile";
import { chooseFolder, insideWindow } from "../shell";

const NOT_LOADED = "Could not read the settings from the local service.";
const NOT_SAVED = "Could not save the setting.";

/** What the open dialog offers for a cookies file: text files, or any file. */
const COOKIES_DIALOG_ARGS = {
  options: {
    filters: [
      { name: "Cookies files", extensions: ["txt"] },
      { name: "All files", extensions: ["*"] },
    ],
  },
};

export interface SettingsState {
  settings: Settings;
  browsers: Browser[];
  loaded: boolean;
  /** Why the last load or save failed, in the user's words; empty when it did not. */
  problem: string;
  /** Saves the settings named; true when the service took them. */
  save(changes: Partial<Settings>): Promise<boolean>;
  /** Asks the window's open dialog for a cookies file: its path, or null. */
  chooseCookiesFile(): Promise<string | null>;
  /** Asks the window's folder chooser for the save folder, starting in the one held: its path, or null. */
  chooseSaveFolder(): Promise<string | null>;
}

/** The settings and the browsers found, read from the service while the dialog is open. */
export function useSettings(): SettingsState {
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  const [browsers, setBrowsers] = useState<Browser[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [problem, setProblem] = useState("");

  useEffect(() => {
    let current = true;
    (async () => {
      try {
        const [held, found] = await Promise.all([getSettings(), getBrowsers()]);
        if (!held.ok) throw new Error(NOT_LOADED);
        const [heldBody, foundBody] = await Promise.all([bodyOf(held), bodyOf(found)]);
        if (!current) return;
        setSettings(parseSettings(heldBody));
        setBrowsers(found.ok ? parseBrowsers(foundBody) : []);
        setLoaded(true);
      } catch {
        if (current) setProblem(NOT_LOADED);
      }
    })();
    return () => {
      current = false;
    };
  }, []);

  const save = useCallback(async (changes: Partial<Settings>) => {
    try {
      const response = await putSettings(changes);
      const body = await bodyOf(response);
      if (!response.ok) {
        setProblem(text(fieldsOf(body).detail) || NOT_SAVED);
        return false;
      }
      setSettings(parseSettings(body));
      setProblem("");
      return true;
    } catch {
      setProblem(NOT_SAVED);
      return false;
    }
  }, []);

  const chooseCookiesFile = useCallback(async () => {
    const bridge = window.__HARVELO_BRIDGE__;
    if (!insideWindow() || !bridge) return null;
    try {
      const answer = await bridge.invoke("plugin:dialog|open", COOKIES_DIALOG_ARGS);
      const file = fileFromShell(answer);
      return file?.kind === "path" ? file.path : null;
    } catch {
      setProblem("Could not open the file dialog.");
      return null;
    }
  }, []);

  const heldFolder = settings.saveFolder;
  const chooseSaveFolder = useCallback(async () => {
    try {
      return await chooseFolder(heldFolder ?? undefined);
    } catch {
      setProblem("Could not open the folder chooser.");
      return null;
    }
  }, [heldFolder]);

  return { settings, browsers, loaded, problem, save, chooseCookiesFile, chooseSaveFolder };
}
