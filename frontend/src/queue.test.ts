import { describe, expect, it } from "vitest";
import { listKind, parsePlaylist, parseTasks, splitLinks } from "./queue";

describe("pasted links", () => {
  it("splits a text at white space into the links it holds, each once", () => {
    const pasted =
      " https://youtu.be/a1\nyoutu.be/b2 \t https://youtu.be/a1\r\nnot-a-link ftp://x.y/z https://vimeo.com/7\n";
    expect(splitLinks(pasted)).toEqual([
      "https://youtu.be/a1",
      "youtu.be/b2",
      "https://vimeo.com/7",
    ]);
    expect(splitLinks("  \n ")).toEqual([]);
  });

  it("tells a list, a video in a list and a single video apart", () => {
    const cases: [string, ReturnType<typeof listKind>][] = [
      ["https://www.youtube.com/playlist?list=PL1", "list"],
      ["https://www.youtube.com/@someone", "list"],
      ["youtube.com/@someone/videos", "list"],
      ["https://www.youtube.com/channel/UC1/streams", "list"],
      ["https://www.youtube.com/watch?v=abc&list=PL1", "videoInList"],
      ["https://youtu.be/abc?list=PL1", "videoInList"],
      ["https://www.youtube.com/watch?v=abc", "single"],
      ["https://www.youtube.com/@someone/community", "single"],
      ["https://vimeo.com/showcase/7?list=1", "single"],
      ["not a link", "single"],
    ];
    for (const [link, kind] of cases) expect([link, listKind(link)]).toEqual([link, kind]);
  });
});

describe("service answers", () => {
  it("reads the tasks by id and leaves out what is not a task", () => {
    const tasks = parseTasks({
      tasks: [
        { id: "a", status: "running", phase: "waiting", progress: 0, eta: null },
        { id: "b", status: "done", phase: "convert", progress: 100, downloadId: "d" },
        { id: "c", status: "exploded" },
        { status: "done" },
        null,
      ],
    });
    expect([...tasks.keys()]).toEqual(["a", "b"]);
    expect(tasks.get("a")).toMatchObject({ phase: "waiting", eta: "", downloadId: null });
    expect(tasks.get("b")).toMatchObject({ status: "done", downloadId: "d", progress: 100 });
    expect(parseTasks({}).size).toBe(0);
    expect(parseTasks(null).size).toBe(0);
  });

  it("reads a playlist and leaves out entries without an id or a web address", () => {
    const playlist = parsePlaylist({
      title: "Mix",
      entries: [
        { id: "1", title: "One", url: "https://www.youtube.com/watch?v=1", duration: 61 },
        { id: "2", title: null, url: "javascript:alert(1)", duration: null },
        { id: "3", url: "https://www.youtube.com/watch?v=3" },
        { title: "no id", url: "https://x.y/z" },
      ],
    });
    expect(playlist).toEqual({
      title: "Mix",
      entries: [
        { id: "1", title: "One", url: "https://www.youtube.com/watch?v=1", duration: 61 },
        { id: "3", title: null, url: "https://www.youtube.com/watch?v=3", duration: null },
      ],
    });
    expect(parsePlaylist({ title: "x" })).toBeNull();
  });
});
