import { DocumentDialog } from "./DocumentDialog";

interface Section {
  heading: string;
  text: string;
  items?: string[];
}

const TERMS: Section[] = [
  {
    heading: "1. Eligibility",
    text: "You may use Harvelo only if you can form a binding agreement and only where its use is lawful for you.",
  },
  {
    heading: "2. Grant of Use",
    text: "We grant you a personal, revocable, non-exclusive and non-transferable right to use Harvelo on your own devices.",
    items: [
      "You may install and run Harvelo for your own purposes.",
      "You may not sell, rent or sublicense Harvelo.",
      "You may not remove notices of ownership from it.",
    ],
  },
  {
    heading: "3. Intellectual Property",
    text: "Harvelo, its name, its look and its code belong to their owners. These terms give you no rights in them beyond the right of use above.",
  },
  {
    heading: "4. User Submissions",
    text: "Files and links you give to Harvelo stay yours. They are processed on this machine and are not sent to us.",
  },
  {
    heading: "5. Content on the Website",
    text: "Content you fetch through a link belongs to its owners. You alone decide what you process and you alone answer for it.",
  },
  {
    heading: "6. User Conduct",
    text: "When you use Harvelo you agree not to:",
    items: [
      "process content you have no right to copy or convert;",
      "break the terms of any service whose content you fetch;",
      "share or sell converted content without the owner's permission;",
      "use Harvelo for any unlawful purpose.",
    ],
  },
  {
    heading: "7. Services on the Website",
    text: "Harvelo converts audio and video and fetches media from links with tools that run on your machine. Features may change or stop at any time.",
  },
  {
    heading: "8. Fees",
    text: "This version of Harvelo is free of charge. If that ever changes, you will be told before any fee applies.",
  },
  {
    heading: "9. Privacy Policy",
    text: "How Harvelo treats data is described in its Privacy Policy, which is part of these terms.",
  },
  {
    heading: "10. Copyright Claims",
    text: "Harvelo stores no content of others on any server. Questions about content belong with its owner and the service that published it.",
  },
  {
    heading: "11. Modification of These Terms",
    text: "We may change these terms. The version shown in Harvelo applies; by using Harvelo after a change you accept it.",
  },
  {
    heading: "12. Indemnification and Release",
    text: "You will hold us harmless from claims that arise from your use of Harvelo or from content you process with it.",
  },
  {
    heading: "13. Disclaimer of Warranties and Limitations of Liabilities",
    text: "Harvelo is provided as it is, without warranties of any kind. To the extent the law allows:",
    items: [
      "we do not promise that Harvelo works without errors or interruption;",
      "we are not liable for lost data, lost files or lost profits;",
      "we are not liable for any indirect or consequential damage.",
    ],
  },
  {
    heading: "14. Legal Disputes",
    text: "Disputes about these terms are first to be settled in good faith between you and us; otherwise the courts that the law names decide.",
  },
  {
    heading: "15. General Terms",
    text: "If a part of these terms is invalid, the rest still applies. Not enforcing a term is no waiver of it.",
  },
];

const PRIVACY: Section[] = [
  {
    heading: "Data collected",
    text: "Harvelo collects no personal data. It keeps one record in the window's own storage: that you accepted the terms of use.",
  },
  {
    heading: "Data Usage",
    text: "Files and links you choose are used only to make the file you asked for, on this machine.",
    items: [
      "Converted files wait in a temporary folder until you save them or they expire.",
      "Nothing is sent to us, and nothing is used for advertising.",
    ],
  },
  {
    heading: "Disclosures of Information",
    text: "We hold no data about you, so we disclose none. Fetching a link contacts the service that hosts the video, under that service's own policy.",
  },
  {
    heading: "Miscellaneous",
    text: "This policy may change with later versions of Harvelo; the version shown in Harvelo applies.",
  },
];

function Sections({ sections }: { sections: Section[] }) {
  return (
    <>
      {sections.map((section) => (
        <section key={section.heading}>
          <h3>{section.heading}</h3>
          <p>{section.text}</p>
          {section.items && (
            <ul>
              {section.items.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </>
  );
}

export function TermsDialog({ onClose }: { onClose(): void }) {
  return (
    <DocumentDialog id="terms" title="Terms of " accentTitle="Use" onClose={onClose}>
      <p>These terms govern your use of Harvelo. Please read them carefully.</p>
      <Sections sections={TERMS} />
    </DocumentDialog>
  );
}

export function PrivacyDialog({ onClose }: { onClose(): void }) {
  return (
    <DocumentDialog id="privacy" title="Privacy " accentTitle="Policy" onClose={onClose}>
      <p>
        Harvelo does its work on your own machine. This policy says what little data that involves
        and what happens to it.
      </p>
      <Sections sections={PRIVACY} />
    </DocumentDialog>
  );
}
