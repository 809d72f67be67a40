// The workspace of the main window: the top bar and the one section shown at a time.
import { lazy, Suspense, useState } from "react";
import { CenteredSpinner } from "../platform/CenteredSpinner";
import { appSections, type SectionKey } from "../platform/appshell/sections";
import { TopBar } from "../platform/appshell/TopBar";
import { useVideoModuleEnabled } from "../platform/appshell/useVideoModuleEnabled";
import { HeldUploadsDialog, UploadErrorsPanel } from "../platform/uploads/UploadScreens";
import { sectionViews } from "./sectionViews";

// builds against the loopback fakes carry the end-to-end runs' drop zone; real builds do not
const UploadTestHook = import.meta.env.VITE_KESTRO_API_BASE_1
  ? null
  : lazy(() => import("../platform/uploads/UploadTestHook"));

function SectionContent({
  section,
  onAbrirEsteira,
  esteiraSelecao,
}: {
  section: SectionKey;
  onAbrirEsteira: (id: number | string) => void;
  esteiraSelecao: number | string | null;
}) {
  let view;
  switch (section) {
    case "selecoes": {
      const V = sectionViews.selecoes;
      view = <V onAbrirEsteira={onAbrirEsteira} />;
      break;
    }
    case "esteira": {
      const V = sectionViews.esteira;
      view = <V initialSelecaoId={esteiraSelecao} />;
      break;
    }
    default: {
      const V = sectionViews[section] as React.ComponentType;
      view = <V />;
    }
  }
  const def = appSections.find((s) => s !== "sep" && s.key === section);
  const own = def !== undefined && def !== "sep" && def.ownLayout;
  const body = <Suspense fallback={<CenteredSpinner />}>{view}</Suspense>;
  if (own) return body;
  return (
    <div className="workspace workspace--full">
      <main className={`content content--${section}`}>{body}</main>
    </div>
  );
}

export function AppShell() {
  const videoEnabled = useVideoModuleEnabled();
  const [chosen, setSection] = useState<SectionKey>("galerias");
  const [esteiraSelecao, setEsteiraSelecao] = useState<number | string | null>(null);
  const section: SectionKey = chosen === "lumivardatv" && !videoEnabled ? "galerias" : chosen;

  const abrirEsteira = (id: number | string) => {
    setEsteiraSelecao(id);
    setSection("esteira");
  };

  return (
    <div className="app-shell">
      <TopBar section={section} onSection={setSection} videoEnabled={videoEnabled} />
      <SectionContent key={section} section={section} onAbrirEsteira={abrirEsteira} esteiraSelecao={esteiraSelecao} />
      <UploadErrorsPanel />
      <HeldUploadsDialog />
      {UploadTestHook && (
        <Suspense fallback={null}>
          <UploadTestHook />
        </Suspense>
      )}
    </div>
  );
}
