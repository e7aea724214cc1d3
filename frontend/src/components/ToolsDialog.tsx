import { Fragment } from "react";
import type { Tools } from "../hooks/useTools";
import {
  hasInstalledDeno,
  runtimeName,
  shownVersion,
  type ToolState,
  type ToolsReport,
  type Verdict,
} from "../tools";
import { DocumentDialog } from "./DocumentDialog";

const VERDICT_LOOKS: Record<string, string> = { ok: "ok", old: "old", missing: "missing" };

/** The verdict's colour: green for "ok", amber for "old", red for "missing". */
function looksOf(verdict: Verdict): string {
  return VERDICT_LOOKS[verdict] ?? "old";
}

function VerdictBadge({ verdict }: { verdict: Verdict }) {
  return <span className={`verdict verdict-${looksOf(verdict)}`}>{verdict || "unknown"}</span>;
}

type Fact = [term: string, value: string];

function Facts({ facts }: { facts: Fact[] }) {
  return (
    <dl className="tool-facts">
      {facts.map(([term, value]) => (
        <Fragment key={term}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </Fragment>
      ))}
    </dl>
  );
}

function Advice({ state }: { state: { verdict: Verdict; advice: string } }) {
  if (state.verdict === "ok" || !state.advice) return null;
  return <p className={`tool-advice tool-advice-${looksOf(state.verdict)}`}>{state.advice}</p>;
}

function pathAndVersion(state: ToolState, version = state.version): Fact[] {
  return [
    ["Path", state.path || "not found"],
    ["Version", version || "unknown"],
  ];
}

function released(date: string, ageDays: number | null): string {
  const age = ageDays === null ? "" : `${ageDays} ${ageDays === 1 ? "day" : "days"} ago`;
  return date && age ? `${date} (${age})` : date || age;
}

function ToolList({ report }: { report: ToolsReport }) {
  const { ffmpeg, ytdlp, runtimes, javascript } = report;
  return (
    <>
      {ffmpeg && (
        <section className="tool">
          <div className="tool-head">
            <h3>ffmpeg</h3>
            <VerdictBadge verdict={ffmpeg.verdict} />
          </div>
          <Facts
            facts={[
              ...pathAndVersion(ffmpeg, shownVersion("ffmpeg", ffmpeg.version)),
              ...(ffmpeg.missingEncoders.length > 0
                ? [["Missing encoders", ffmpeg.missingEncoders.join(", ")] as Fact]
                : []),
            ]}
          />
          <Advice state={ffmpeg} />
        </section>
      )}
      {ytdlp && (
        <section className="tool">
          <div className="tool-head">
            <h3>yt-dlp</h3>
            <VerdictBadge verdict={ytdlp.verdict} />
          </div>
          <Facts
            facts={[
              ...pathAndVersion(ytdlp),
              ...(ytdlp.releaseDate || ytdlp.ageDays !== null
                ? [["Released", released(ytdlp.releaseDate, ytdlp.ageDays)] as Fact]
                : []),
            ]}
          />
          <Advice state={ytdlp} />
        </section>
      )}
      <section className="tool">
        <div className="tool-head">
          <h3>JavaScript runtime</h3>
          {javascript && <VerdictBadge verdict={javascript.verdict} />}
        </div>
        {runtimes.length === 0 ? (
          <p className="tool-none">None was found.</p>
        ) : (
          <ul className="runtimes">
            {runtimes.map((runtime, index) => (
              <li key={`${runtime.name}-${index}`} className="runtime">
                <div className="tool-head">
                  <h4>{runtime.name || "runtime"}</h4>
                  <VerdictBadge verdict={runtime.verdict} />
                </div>
                <Facts
                  facts={[
                    ...pathAndVersion(runtime),
                    ...(runtime.installed ? [["Installed by", "Harvelo"] as Fact] : []),
                  ]}
                />
                <Advice state={runtime} />
              </li>
            ))}
          </ul>
        )}
        {javascript?.uses && (
          <p className="tool-uses">
            yt-dlp uses {runtimeName(javascript.uses.name)} at {javascript.uses.path}.
          </p>
        )}
        {javascript && <Advice state={javascript} />}
      </section>
    </>
  );
}

/**
 * The helper programs that Harvelo runs, what the service thinks of them, yt-dlp's update, and
 * the install or update of Deno.
 */
export function ToolsDialog({ tools, onClose }: { tools: Tools; onClose(): void }) {
  const { report, problem, asking } = tools;
  const updating = tools.updating || report?.updating === true;
  const denoUpdating = tools.denoUpdating || report?.denoUpdating === true;
  const denoInstalled = hasInstalledDeno(report);
  let state;
  if (problem) state = <p className="tools-note">{problem}</p>;
  else if (asking || !report?.checked) {
    state = (
      <p className="tools-note" role="status">
        Checking the tools...
      </p>
    );
  } else state = <ToolList report={report} />;

  return (
    <DocumentDialog
      id="tools"
      title="Harvelo "
      accentTitle="Tools"
      onClose={onClose}
      actions={
        <div className="tools-actions">
          {tools.updateError && (
            <p className="tools-error" role="alert">
              {tools.updateError}
            </p>
          )}
          <button
            type="button"
            className="accent-button tools-update"
            disabled={updating}
            onClick={() => void tools.updateYtdlp()}
          >
            {updating ? "Updating yt-dlp..." : "Update yt-dlp"}
          </button>
          <button
            type="button"
            className="accent-button tools-update"
            disabled={denoUpdating}
            onClick={() => void tools.updateDeno()}
          >
            {denoInstalled
              ? denoUpdating
                ? "Updating Deno..."
                : "Update Deno"
              : denoUpdating
                ? "Installing Deno..."
                : "Install Deno"}
          </button>
        </div>
      }
    >
      <p>
        Harvelo converts with ffmpeg and fetches links with yt-dlp, which needs a JavaScript runtime
        for YouTube. This is what the local service found on this machine.
      </p>
      {state}
    </DocumentDialog>
  );
}
