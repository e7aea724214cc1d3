import { useEffect, useState, type FormEvent } from "react";
import { useSettings, type SettingsState } from "../hooks/useSettings";
import {
  COOKIES_FILE,
  MAX_PARALLEL_DOWNLOADS,
  MIN_PARALLEL_DOWNLOADS,
  NO_SIGN_IN,
  kilobytesOf,
  rateFromKilobytes,
  signInChoices,
  signInValue,
} from "../settings";
import { insideWindow } from "../shell";
import { DocumentDialog } from "./DocumentDialog";

/** A text setting saved when it loses focus or on Enter, not at each key. */
function TextSetting(props: {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  hint: string;
  inputMode?: "numeric" | "url" | "text";
  onSave(value: string): void;
}) {
  const [draft, setDraft] = useState(props.value);
  useEffect(() => setDraft(props.value), [props.value]);
  const commit = () => {
    if (draft.trim() !== props.value) props.onSave(draft.trim());
  };
  return (
    <div className="setting">
      <label className="label" htmlFor={props.id}>
        {props.label}
      </label>
      <input
        id={props.id}
        className="input"
        value={draft}
        placeholder={props.placeholder}
        inputMode={props.inputMode}
        aria-describedby={`${props.id}-hint`}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
      />
      <p id={`${props.id}-hint`} className="setting-hint">
        {props.hint}
      </p>
    </div>
  );
}

function SignInSetting({ state }: { state: SettingsState }) {
  const { settings, browsers } = state;
  const choices = signInChoices(browsers, settings);
  const [pickingFile, setPickingFile] = useState(false);
  const showsFile = pickingFile || settings.cookiesFile !== null;

  async function choose(value: string) {
    if (value === NO_SIGN_IN) {
      setPickingFile(false);
      await state.save({ cookiesFromBrowser: null, cookiesFile: null });
    } else if (value === COOKIES_FILE) {
      setPickingFile(true);
      const path = await state.chooseCookiesFile();
      if (path) await state.save({ cookiesFile: path });
    } else {
      setPickingFile(false);
      await state.save({ cookiesFromBrowser: value });
    }
  }

  return (
    <div className="setting">
      <label className="label" htmlFor="setting-sign-in">
        Use sign-in from
      </label>
      <select
        id="setting-sign-in"
        className="select"
        value={pickingFile ? COOKIES_FILE : signInValue(settings)}
        aria-describedby="setting-sign-in-hint"
        onChange={(event) => void choose(event.target.value)}
      >
        {choices.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      <p id="setting-sign-in-hint" className="setting-hint">
        Some videos are sent only to a signed-in user. yt-dlp then reads the sign-in of a browser
        where you are signed in to YouTube, or a cookies file exported from one; the file is copied,
        and your own file is never changed.
      </p>
      {showsFile &&
        (insideWindow() ? (
          <p className="setting-file">
            {settings.cookiesFile ?? "No file chosen."}{" "}
            <button type="button" className="link-button" onClick={() => void choose(COOKIES_FILE)}>
              Choose a file...
            </button>
          </p>
        ) : (
          <TextSetting
            id="setting-cookies-file"
            label="Cookies file"
            value={settings.cookiesFile ?? ""}
            placeholder="/home/you/cookies.txt"
            hint="The full path of a cookies file in the Netscape format."
            onSave={(path) => void state.save({ cookiesFile: path || null })}
          />
        ))}
    </div>
  );
}

const PARALLEL_CHOICES = Array.from(
  { length: MAX_PARALLEL_DOWNLOADS - MIN_PARALLEL_DOWNLOADS + 1 },
  (_, index) => MIN_PARALLEL_DOWNLOADS + index,
);

function ParallelSetting({ state }: { state: SettingsState }) {
  return (
    <div className="setting">
      <label className="label" htmlFor="setting-parallel">
        Downloads at once
      </label>
      <select
        id="setting-parallel"
        className="select"
        value={state.settings.parallelDownloads}
        aria-describedby="setting-parallel-hint"
        onChange={(event) => void state.save({ parallelDownloads: Number(event.target.value) })}
      >
        {PARALLEL_CHOICES.map((count) => (
          <option key={count} value={count}>
            {count}
          </option>
        ))}
      </select>
      <p id="setting-parallel-hint" className="setting-hint">
        How many links download at the same time; the others wait their turn. Conversions keep their
        own limit, one per processor core.
      </p>
    </div>
  );
}

/** What "Save to" shows while no folder is chosen. */
const DEFAULT_SAVE_FOLDERS = "Music (audio) and Videos (video)";

function SaveFolderSetting({ state }: { state: SettingsState }) {
  const folder = state.settings.saveFolder;
  async function choose() {
    const path = await state.chooseSaveFolder();
    if (path) await state.save({ saveFolder: path });
  }
  const useDefault = folder !== null && (
    <button
      type="button"
      className="link-button"
      onClick={() => void state.save({ saveFolder: null })}
    >
      Use the default
    </button>
  );
  if (!insideWindow()) {
    return (
      <div>
        <TextSetting
          id="setting-save-folder"
          label="Save to"
          value={folder ?? ""}
          placeholder={DEFAULT_SAVE_FOLDERS}
          hint="The full path of a folder; empty for your Music folder (Videos for video)."
          onSave={(path) => void state.save({ saveFolder: path || null })}
        />
        {useDefault && <p className="setting-file">{useDefault}</p>}
      </div>
    );
  }
  return (
    <div className="setting" role="group" aria-labelledby="setting-save-folder-label">
      <span className="label" id="setting-save-folder-label">
        Save to
      </span>
      <p className="setting-file">
        {folder ?? DEFAULT_SAVE_FOLDERS}{" "}
        <button type="button" className="link-button" onClick={() => void choose()}>
          Choose...
        </button>
        {useDefault && <> {useDefault}</>}
      </p>
    </div>
  );
}

function AskWhereSetting({ state }: { state: SettingsState }) {
  return (
    <div className="setting">
      <label className="check">
        <input
          type="checkbox"
          checked={state.settings.askWhereToSave}
          aria-describedby="setting-ask-hint"
          onChange={(event) => void state.save({ askWhereToSave: event.target.checked })}
        />
        Ask where to save each file
      </label>
      <p id="setting-ask-hint" className="setting-hint">
        A file converted or downloaded on its own goes through the save dialog; unticked, it goes
        straight to the folder above. The files of a queue always go to the folder.
      </p>
    </div>
  );
}

/** The user's settings, each saved as soon as it changes. */
export function SettingsDialog({ onClose }: { onClose(): void }) {
  const state = useSettings();
  const { settings, loaded, problem } = state;
  const prevent = (event: FormEvent) => event.preventDefault();
  return (
    <DocumentDialog
      id="settings"
      title="Harvelo "
      accentTitle="Settings"
      onClose={onClose}
      actions={
        problem ? (
          <p className="tools-error settings-error" role="alert">
            {problem}
          </p>
        ) : undefined
      }
    >
      {!loaded ? (
        <p className="tools-note" role="status">
          {problem ? "" : "Reading the settings..."}
        </p>
      ) : (
        <form className="settings" onSubmit={prevent}>
          <SignInSetting state={state} />
          <TextSetting
            id="setting-proxy"
            label="Proxy"
            value={settings.proxy ?? ""}
            placeholder="The system's proxy"
            inputMode="url"
            hint={
              'An address such as http://proxy.example:3128 or socks5://127.0.0.1:1080; "none" ' +
              "for a direct connection; empty for the system's proxy."
            }
            onSave={(proxy) => void state.save({ proxy: proxy || null })}
          />
          <TextSetting
            id="setting-rate"
            label="Limit downloads to (kB/s)"
            value={kilobytesOf(settings.rateLimit)}
            placeholder="No limit"
            inputMode="numeric"
            hint="Kilobytes per second for each download; empty for no limit."
            onSave={(rate) => {
              const limit = rateFromKilobytes(rate);
              if (rate === "" || limit !== null) void state.save({ rateLimit: limit });
            }}
          />
          <div className="setting">
            <label className="label" htmlFor="setting-channel">
              yt-dlp updates
            </label>
            <select
              id="setting-channel"
              className="select"
              value={settings.ytdlpChannel}
              onChange={(event) =>
                void state.save({ ytdlpChannel: event.target.value as "stable" | "nightly" })
              }
            >
              <option value="stable">Stable releases</option>
              <option value="nightly">Nightly builds</option>
            </select>
            <p className="setting-hint">
              Nightly builds follow changes on YouTube within a day, for the weeks when the stable
              release lags behind. Tools installs the channel chosen here.
            </p>
          </div>
          <ParallelSetting state={state} />
          <SaveFolderSetting state={state} />
          <AskWhereSetting state={state} />
        </form>
      )}
    </DocumentDialog>
  );
}
