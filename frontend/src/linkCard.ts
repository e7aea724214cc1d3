// The link panel's state: the text in the link field and the card of the video last looked up,
// with its resolutions. A card belongs to the link it was looked up with: any edit of the field
// or a new lookup removes it, an answer for an older lookup or card is dropped, and the card's
// jobs use its own link, never the field's text of the moment.
import type { FormatRow, VideoInfo } from "./data";

export interface VideoCard {
  /** The lookup that made the card. */
  lookup: number;
  /** The link as it was sent, trimmed. */
  link: string;
  info: VideoInfo;
  formats: FormatRow[];
  formatId: string;
  loadingFormats: boolean;
}

export interface LinkState {
  text: string;
  /** Counts edits and lookups: an answer for an earlier count is stale. */
  lookup: number;
  lookingUp: boolean;
  card: VideoCard | null;
}

export const INITIAL_LINK_STATE: LinkState = { text: "", lookup: 0, lookingUp: false, card: null };

export type LinkEvent =
  | { type: "edited"; text: string }
  | { type: "lookupStarted" }
  | { type: "lookupFound"; lookup: number; link: string; info: VideoInfo }
  | { type: "lookupEnded"; lookup: number }
  | { type: "formatsStarted"; lookup: number }
  | { type: "formatsLoaded"; lookup: number; formats: FormatRow[] }
  | { type: "formatsEnded"; lookup: number }
  | { type: "formatChosen"; formatId: string };

/** Whether an answer for `lookup` still belongs to what the panel shows. */
export function isCurrent(state: LinkState, lookup: number): boolean {
  return state.lookup === lookup;
}

/** Whether the card that `lookup` made is still shown. */
export function showsCard(state: LinkState, lookup: number): boolean {
  return state.card?.lookup === lookup;
}

function withCard(state: LinkState, lookup: number, change: Partial<VideoCard>): LinkState {
  if (!state.card || state.card.lookup !== lookup) return state;
  return { ...state, card: { ...state.card, ...change } };
}

export function linkReducer(state: LinkState, event: LinkEvent): LinkState {
  switch (event.type) {
    case "edited":
      if (event.text === state.text) return state;
      return { text: event.text, lookup: state.lookup + 1, lookingUp: false, card: null };
    case "lookupStarted":
      return { ...state, lookup: state.lookup + 1, lookingUp: true, card: null };
    case "lookupFound":
      if (!isCurrent(state, event.lookup)) return state;
      return {
        ...state,
        card: {
          lookup: event.lookup,
          link: event.link,
          info: event.info,
          formats: [],
          formatId: "best",
          loadingFormats: false,
        },
      };
    case "lookupEnded":
      return isCurrent(state, event.lookup) ? { ...state, lookingUp: false } : state;
    case "formatsStarted":
      return withCard(state, event.lookup, { formats: [], loadingFormats: true });
    case "formatsLoaded":
      return withCard(state, event.lookup, {
        formats: event.formats,
        ...(event.formats.length > 0 && { formatId: event.formats[0].format_id }),
      });
    case "formatsEnded":
      return withCard(state, event.lookup, { loadingFormats: false });
    case "formatChosen":
      return state.card ? withCard(state, state.card.lookup, { formatId: event.formatId }) : state;
  }
}
