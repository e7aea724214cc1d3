export function Intro() {
  return (
    <section className="intro">
      <h1>
        Convert <span className="accent">Audio &amp; Video</span> Files Locally
      </h1>
      <p>Paste a video link or pick a local file. No servers — everything runs on this machine.</p>
    </section>
  );
}
