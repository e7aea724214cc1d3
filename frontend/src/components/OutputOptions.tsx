import { MP3_BITRATES, OUTPUT_FORMATS, formatOptionText } from "../data";

interface Props {
  format: string;
  bitrate: string;
  evenLoudness: boolean;
  disabled: boolean;
  onFormat(format: string): void;
  onBitrate(bitrate: string): void;
  onEvenLoudness(evenLoudness: boolean): void;
  /** Said beside the bit rate when it is above the source's. */
  sourceHint?: string | null;
}

export function OutputOptions({
  format,
  bitrate,
  evenLoudness,
  disabled,
  onFormat,
  onBitrate,
  onEvenLoudness,
  sourceHint = null,
}: Props) {
  return (
    <>
      <div className="field">
        <label className="label" htmlFor="format">
          Output format
        </label>
        <select
          id="format"
          className="select"
          value={format}
          disabled={disabled}
          onChange={(event) => onFormat(event.target.value)}
        >
          {OUTPUT_FORMATS.map((item) => (
            <option key={item.value} value={item.value}>
              {formatOptionText(item)}
            </option>
          ))}
        </select>
        <label className="check" title="EBU R128, −14 LUFS. The file is read twice.">
          <input
            type="checkbox"
            checked={evenLoudness}
            disabled={disabled}
            onChange={(event) => onEvenLoudness(event.target.checked)}
          />
          Even out loudness
        </label>
      </div>
      {format === "mp3" && (
        <div className="field">
          <label className="label" htmlFor="bitrate">
            MP3 audio quality
          </label>
          <select
            id="bitrate"
            className="select"
            value={bitrate}
            disabled={disabled}
            aria-describedby={sourceHint ? "bitrate-hint source-bitrate-hint" : "bitrate-hint"}
            onChange={(event) => onBitrate(event.target.value)}
          >
            {MP3_BITRATES.map((item) => (
              <option key={item.value} value={item.value}>
                {item.label}
              </option>
            ))}
          </select>
          <p id="bitrate-hint" className="hint">
            Higher bitrates usually create larger files. They cannot restore audio quality already
            lost in the original file.
          </p>
          {sourceHint && (
            <p id="source-bitrate-hint" className="hint">
              {sourceHint}
            </p>
          )}
        </div>
      )}
    </>
  );
}
