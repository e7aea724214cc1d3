import { describe, expect, it } from "vitest";
import type { VideoInfo } from "./data";
import { INITIAL_LINK_STATE, linkReducer, type LinkEvent, type LinkState } from "./linkCard";

const info: VideoInfo = {
  title: "T",
  channelTitle: "C",
  videoId: "dQw4w9WgXcQ",
  thumbnail: "",
  audioBitrate: null,
};
const rows = [
  { format_id: "137", resolution: "1080p", filesize: 0 },
  { format_id: "18", resolution: "360p", filesize: 0 },
];
const LINK = "https://youtu.be/dQw4w9WgXcQ";

const run = (events: LinkEvent[], from: LinkState = INITIAL_LINK_STATE) =>
  events.reduce(linkReducer, from);

/** A card looked up as lookup 2 (one edit, one lookup), with its resolutions, 18 chosen. */
const withCard = run([
  { type: "edited", text: ` ${LINK} ` },
  { type: "lookupStarted" },
  { type: "lookupFound", lookup: 2, link: LINK, info },
  { type: "lookupEnded", lookup: 2 },
  { type: "formatsStarted", lookup: 2 },
  { type: "formatsLoaded", lookup: 2, formats: rows },
  { type: "formatsEnded", lookup: 2 },
  { type: "formatChosen", formatId: "18" },
]);

describe("the link panel's card", () => {
  it("belongs to the trimmed link it was looked up with, first resolution selected at load", () => {
    expect(withCard.card).toEqual({
      lookup: 2,
      link: LINK,
      info,
      formats: rows,
      formatId: "18",
      loadingFormats: false,
    });
    expect(
      run([{ type: "formatsLoaded", lookup: 2, formats: rows }], withCard).card?.formatId,
    ).toBe("137");
  });

  it.each<[string, LinkEvent[], Partial<LinkState>]>([
    ["an edit of the link", [{ type: "edited", text: "https://youtu.be/other" }], {}],
    ["an edit that empties the link", [{ type: "edited", text: "" }], {}],
    ["a new lookup", [{ type: "lookupStarted" }], { lookingUp: true }],
    [
      "a failed new lookup",
      [{ type: "lookupStarted" }, { type: "lookupEnded", lookup: 3 }],
      { lookingUp: false },
    ],
  ])("is removed with its resolutions by %s", (_, events, rest) => {
    const state = run(events, withCard);
    expect(state.card).toBeNull();
    expect(state).toMatchObject(rest);
  });

  it("stays through an edit that changes nothing", () => {
    const same = run([{ type: "edited", text: withCard.text }], withCard);
    expect(same).toBe(withCard);
  });

  it.each<[string, LinkEvent[]]>([
    [
      "a lookup answered after an edit",
      [
        { type: "lookupStarted" },
        { type: "edited", text: "https://youtu.be/other" },
        { type: "lookupFound", lookup: 3, link: LINK, info },
        { type: "lookupEnded", lookup: 3 },
      ],
    ],
    [
      "a lookup answered after a newer lookup started",
      [
        { type: "lookupStarted" },
        { type: "lookupStarted" },
        { type: "lookupFound", lookup: 3, link: LINK, info },
      ],
    ],
    [
      "resolutions answered after an edit",
      [
        { type: "formatsStarted", lookup: 2 },
        { type: "edited", text: "x" },
        { type: "formatsLoaded", lookup: 2, formats: rows },
        { type: "formatsEnded", lookup: 2 },
      ],
    ],
  ])("drops %s", (_, events) => {
    const state = run(events, withCard);
    expect(state.card).toBeNull();
  });

  it("drops resolutions of an older card once a newer one is shown", () => {
    const state = run(
      [
        { type: "formatsStarted", lookup: 2 },
        { type: "lookupStarted" },
        { type: "lookupFound", lookup: 3, link: "https://youtu.be/other", info },
        { type: "formatsLoaded", lookup: 2, formats: rows },
        { type: "formatsEnded", lookup: 2 },
      ],
      withCard,
    );
    expect(state.card).toMatchObject({ lookup: 3, formats: [], loadingFormats: false });
  });

  it("empties its list while a new resolution list loads", () => {
    const state = run([{ type: "formatsStarted", lookup: 2 }], withCard);
    expect(state.card).toMatchObject({ formats: [], loadingFormats: true, link: LINK });
  });
});
