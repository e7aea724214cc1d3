import { COPYRIGHT } from "../data";

const BAR_HEIGHTS = [0.9, 0.55, 1, 0.7, 0.85, 0.6, 0.95];

export function Splash({ percent }: { percent: number }) {
  const done = percent >= 100;
  return (
    <div className={done ? "splash fading" : "splash"} data-testid="splash">
      <div className="splash-halo" />
      <div className="splash-floor" />
      <svg className="splash-icon" viewBox="0 0 24 24" aria-hidden="true">
        <path d="M12 3v10.55A4 4 0 1 0 14 17V7h4V3h-6z" />
      </svg>
      <div className="splash-title">Harvelo</div>
      <div className="splash-version">v1.0</div>
      <div className="splash-bars" aria-hidden="true">
        {BAR_HEIGHTS.map((height, i) => (
          <span
            key={i}
            style={{ height: `${height * 46}px`, animationDelay: `${(0.13 * i).toFixed(2)}s` }}
          />
        ))}
      </div>
      <div
        className="splash-track"
        role="progressbar"
        aria-label="Loading Harvelo"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="splash-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="splash-caption">
        <span>{done ? "Launching..." : "Loading... please wait"}</span>
        <span className="splash-percent">{percent}%</span>
      </div>
      <div className="splash-footnote">{COPYRIGHT}</div>
    </div>
  );
}
