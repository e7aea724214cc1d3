import { useEffect, useState } from "react";

import type { VideoInfo } from "../data";
import type { LocalFile } from "../localFile";
import { probeBitrate } from "../sourceBitrate";
import type { Mode } from "./useConversion";

/**
 * The bit rate of the audio the next conversion starts from: the link's best audio stream, or
 * what the service reads of a file named by its path (an upload is not known before it is sent).
 */
export function useSourceBitrate(mode: Mode, file: LocalFile | null, info: VideoInfo | null) {
  const [probed, setProbed] = useState<{ path: string; bitrate: number | null } | null>(null);
  const path = file?.kind === "path" ? file.path : null;

  useEffect(() => {
    if (path === null) return;
    let current = true;
    void probeBitrate(path).then((bitrate) => {
      if (current) setProbed({ path, bitrate });
    });
    return () => {
      current = false;
    };
  }, [path]);

  if (mode === "youtube") return info?.audioBitrate ?? null;
  return probed !== null && probed.path === path ? probed.bitrate : null;
}
