export function Header() {
  return (
    <header className="header">
      <div className="header-inner">
        <span className="wordmark">
          Harv<span className="accent">elo</span>
        </span>
        <span className="header-version">Harvelo v1.0</span>
      </div>
    </header>
  );
}
