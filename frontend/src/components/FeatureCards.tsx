import { FEATURE_CARDS } from "../data";

export function FeatureCards() {
  return (
    <section className="features" aria-label="Features">
      {FEATURE_CARDS.map((card) => (
        <div key={card.title} className="feature">
          <div className="feature-icon" aria-hidden="true">
            {card.icon}
          </div>
          <h2 className="feature-title">{card.title}</h2>
          <p className="feature-text">{card.text}</p>
        </div>
      ))}
    </section>
  );
}
