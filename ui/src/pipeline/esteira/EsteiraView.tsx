// The Esteira section: the mode chooser, the header with its summary and the published step
// buttons, the step bar, and the current step.
import { Fragment, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useAuth } from "../../platform/auth/AuthProvider";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import {
  ActivityIcon,
  ArrowLeftIcon,
  FolderImageIcon,
  GraduatedIcon,
  ImageIcon,
  PaletteIcon,
  SendIcon,
} from "../../platform/ui/icons";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { EsteiraPipeline } from "./pipeline";
import type { StepProps, UpdateState } from "./stepContract";
import {
  backOf,
  clearEsteiraState,
  firstStepOf,
  loadEsteiraState,
  maxReachableIndex,
  nextOf,
  saveEsteiraState,
  scopeOf,
  stateFromPrefs,
  stepsForMode,
  type EsteiraMode,
  type EsteiraState,
} from "./state";
import { StepNavContext, type StepNav } from "../../platform/ui/stepNav";
import { SelecaoStep } from "./SelecaoStep";
import { OriginaisStep } from "./OriginaisStep";
import { EdicaoStep } from "./EdicaoStep";
import { RevisaoStep } from "./RevisaoStep";
import { EntregaStep } from "./EntregaStep";
import { GaleriaDadosStep } from "./GaleriaDadosStep";
import { GaleriaFotosStep } from "./GaleriaFotosStep";
import {
  ConviteBiblioteca,
  ConviteFormandosStep,
  ConviteLayoutStep,
  ConviteProvasStep,
  ConviteSaidaStep,
  ConviteTurmaStep,
} from "../../convite";
import "./esteira.css";

const TITLES: Record<EsteiraMode, string> = {
  estudio: "Esteira do Estúdio",
  galeria: "Esteira de Galeria",
  convite: "Esteira de Convite",
  layouts: "Layouts de Convite",
};

function titleIcon(mode: EsteiraMode | null): ReactNode {
  switch (mode) {
    case "galeria":
      return <FolderImageIcon size={20} />;
    case "convite":
      return <GraduatedIcon size={20} />;
    case "layouts":
      return <PaletteIcon size={20} />;
    default:
      return <ActivityIcon size={20} />;
  }
}

export function EsteiraView({ initialSelecaoId }: { initialSelecaoId?: number | string | null }) {
  const { session } = useAuth();
  const scope = scopeOf(session?.tenant?.id);
  const [state, setState] = useState<EsteiraState>(() => loadEsteiraState(scope) ?? stateFromPrefs(scope));
  const [pipeline, setPipeline] = useState(() => new EsteiraPipeline());
  const [nav, setNav] = useState<StepNav | null>(null);
  const [restarts, setRestarts] = useState(0);
  const pipelineRef = useRef(pipeline);
  pipelineRef.current = pipeline;

  useEffect(() => () => pipelineRef.current.dispose(), []);
  useEffect(() => saveEsteiraState(scope, state), [scope, state]);

  const update = useCallback<UpdateState>((partial) => {
    setState((s) => ({ ...s, ...(typeof partial === "function" ? partial(s) : partial) }));
  }, []);

  const initialId =
    initialSelecaoId === null || initialSelecaoId === undefined || initialSelecaoId === ""
      ? null
      : Number(initialSelecaoId);
  useEffect(() => {
    if (initialId === null || !Number.isFinite(initialId)) return;
    setState((s) => (s.selecaoId === initialId ? s : { ...s, mode: "estudio", step: "selecao" }));
  }, [initialId]);

  const restart = useCallback(() => {
    pipelineRef.current.dispose();
    const fresh = new EsteiraPipeline();
    pipelineRef.current = fresh;
    setPipeline(fresh);
    clearEsteiraState(scope);
    setState(stateFromPrefs(scope));
    setNav(null);
    setRestarts((n) => n + 1);
  }, [scope]);

  const chooseMode = (mode: EsteiraMode) => update({ mode, step: firstStepOf(mode) });

  const go = useCallback(
    (where: string | null) => {
      if (where === null) return;
      if (where === "restart") restart();
      else if (where === "chooser") update({ mode: null, step: "selecao" });
      else update({ step: where });
    },
    [restart, update],
  );

  const steps = stepsForMode(state.mode);
  const currentIndex = Math.max(
    0,
    steps.findIndex((s) => s.key === state.step),
  );
  const stepKey = steps[currentIndex]?.key ?? steps[0].key;
  const reach = maxReachableIndex(state, currentIndex);

  const props: StepProps = {
    state,
    update,
    tenantId: scope,
    pipeline,
    onBack: () => go(backOf(state.mode, stepKey)),
    onNext: () => go(nextOf(state.mode, stepKey)),
  };

  let body: ReactNode;
  if (state.mode === null) body = <ModeChooser onChoose={chooseMode} />;
  else {
    switch (stepKey) {
      case "selecao":
        body = <SelecaoStep {...props} initialSelecaoId={initialId} />;
        break;
      case "fontes":
        body = <OriginaisStep {...props} />;
        break;
      case "fotos":
        body = <GaleriaFotosStep {...props} />;
        break;
      case "config":
        body = <EdicaoStep {...props} />;
        break;
      case "revisao":
        body = <RevisaoStep {...props} />;
        break;
      case "entrega":
        body = <EntregaStep {...props} onDone={restart} />;
        break;
      case "dados":
        body = <GaleriaDadosStep {...props} onDone={restart} />;
        break;
      case "turma":
        body = <ConviteTurmaStep {...props} />;
        break;
      case "formandos":
        body = <ConviteFormandosStep {...props} />;
        break;
      case "layout":
        body = <ConviteLayoutStep {...props} />;
        break;
      case "biblioteca":
        body = <ConviteBiblioteca tenantId={scope} onBack={props.onBack} />;
        break;
      case "provas":
        body = <ConviteProvasStep {...props} />;
        break;
      case "saida":
        body = <ConviteSaidaStep {...props} onDone={restart} />;
        break;
      default:
        body = null;
    }
  }

  return (
    <StepNavContext.Provider value={setNav}>
      <div className="esteira">
        <header className="esteira__header">
          <div className="esteira__title">
            {titleIcon(state.mode)}
            <h1>{state.mode ? TITLES[state.mode] : "Esteira de Edição"}</h1>
          </div>
          {state.mode && <Summary state={state} />}
          {state.mode && (
            <div className="esteira__actions">
              {nav?.back && (
                <button type="button" className="btn btn--ghost" onClick={nav.back} disabled={nav.backDisabled}>
                  <ArrowLeftIcon size={16} /> Voltar
                </button>
              )}
              {nav?.primary && (
                <button
                  type="button"
                  className="btn btn--primary"
                  onClick={nav.primary.onClick}
                  disabled={nav.primary.disabled}
                  title={nav.primary.title}
                >
                  {nav.primary.icon === "send" && <SendIcon size={16} />}
                  {nav.primary.label}
                </button>
              )}
              {state.mode === "layouts" ? (
                <button
                  type="button"
                  className="btn btn--ghost"
                  title="Voltar para a escolha de esteira"
                  onClick={restart}
                >
                  Sair
                </button>
              ) : (
                <button
                  type="button"
                  className="btn btn--ghost"
                  title="Descartar esta esteira e começar outra"
                  onClick={restart}
                >
                  Nova esteira
                </button>
              )}
            </div>
          )}
        </header>
        {state.mode && state.mode !== "layouts" && (
          <nav className="esteira__steps" aria-label="Etapas">
            {steps.map((s, i) => (
              <button
                key={s.key}
                type="button"
                className={`esteira__step${i === currentIndex ? " is-active" : ""}${i < currentIndex ? " is-done" : ""}`}
                disabled={i > reach}
                aria-current={i === currentIndex ? "step" : undefined}
                onClick={() => update({ step: s.key })}
              >
                <span className="esteira__step-num">{i + 1}</span> {s.label}
              </button>
            ))}
          </nav>
        )}
        <main className="esteira__body" key={restarts}>
          {body}
        </main>
      </div>
    </StepNavContext.Provider>
  );
}

function Summary({ state }: { state: EsteiraState }) {
  if (state.mode === "estudio" && state.selecaoResumo) {
    const r = state.selecaoResumo;
    const nome = r.formandoNome || "Formando";
    const avatar = resolveDashboardUrl(r.avatarUrl);
    const sub = [r.turmaNome, r.servicoNome].filter(Boolean).join(" · ") || "Seleção";
    return (
      <div className="esteira__summary">
        {avatar ? (
          <button
            type="button"
            className="esteira__avatar"
            title="Ver foto do formando"
            onClick={() => void openPhotoPreview({ url: avatar, nome })}
          >
            <img src={avatar} alt="" />
          </button>
        ) : (
          <span className="esteira__avatar esteira__avatar--initials">{initialsOf(nome)}</span>
        )}
        <div>
          <strong>{nome}</strong>
          <span className="esteira__muted">{sub}</span>
        </div>
        <span className="esteira__count">{r.totalSelecionadas} foto(s)</span>
      </div>
    );
  }
  if (state.mode === "galeria" && state.fotos.length > 0) {
    return (
      <div className="esteira__summary">
        <ImageIcon size={20} />
        <div>
          <strong>{state.galeriaDraft.nome || "Nova galeria"}</strong>
          <span className="esteira__muted">{state.pastas.length} pasta(s)</span>
        </div>
        <span className="esteira__count">{state.fotos.length} foto(s)</span>
      </div>
    );
  }
  if (state.mode === "convite" && state.convite.itens.length > 0) {
    return (
      <div className="esteira__summary">
        <GraduatedIcon size={20} />
        <div>
          <strong>{state.convite.turmaNome || "Turma"}</strong>
          <span className="esteira__muted">{state.convite.turmaCodigo || "convites"}</span>
        </div>
        <span className="esteira__count">{state.convite.itens.filter((i) => i.incluir).length} convite(s)</span>
      </div>
    );
  }
  return null;
}

interface CardText {
  text: string;
  bold?: boolean;
}

const MODE_CARDS: {
  mode: EsteiraMode;
  title: string;
  text: CardText[];
  flow: [ReactNode, string];
  secondary?: boolean;
}[] = [
  {
    mode: "estudio",
    title: "Esteira do Estúdio",
    text: [
      { text: "Parte de uma " },
      { text: "seleção", bold: true },
      { text: " do formando, casa com os originais (RAW/NAS), edita e publica na " },
      { text: "Entrega", bold: true },
      { text: "." },
    ],
    flow: ["Seleção", "Entrega"],
  },
  {
    mode: "galeria",
    title: "Esteira de Galeria",
    text: [
      { text: "Aponte uma " },
      { text: "pasta", bold: true },
      { text: " com todas as fotos, edita em massa, revisa e o sistema" },
      { text: " cria a galeria", bold: true },
      { text: " e sobe os arquivos." },
    ],
    flow: [
      <Fragment key="p">
        <FolderImageIcon size={14} /> Pasta
      </Fragment>,
      "Galeria",
    ],
  },
  {
    mode: "convite",
    title: "Esteira de Convite",
    text: [
      { text: "Parte de uma " },
      { text: "turma", bold: true },
      { text: ", usa a foto que cada formando marcou como" },
      { text: " " },
      { text: "convite", bold: true },
      { text: " e monta o convite no layout da turma. Sai em pasta, PDF de impressão e/ou nuvem." },
    ],
    flow: ["Turma", "Convites"],
  },
  {
    mode: "layouts",
    title: "Layouts de Convite",
    text: [
      { text: "O ateliê das artes. Crie e guarde os " },
      { text: "modelos de convite", bold: true },
      {
        text: " da empresa aqui, com calma e sem turma nenhuma na frente. Depois é só escolher o modelo na Esteira de Convite.",
      },
    ],
    flow: ["Arte", "Biblioteca"],
    secondary: true,
  },
];

function ModeChooser({ onChoose }: { onChoose: (mode: EsteiraMode) => void }) {
  return (
    <div className="esteira-modes">
      <h2>O que você quer editar?</h2>
      <p className="esteira__muted">
        Escolha o tipo de esteira. Nas duas primeiras as fotos são editadas em massa antes de subir; na de convite elas
        viram o convite impresso da turma.
      </p>
      <div className="esteira-modes__grid">
        {MODE_CARDS.map((c) => (
          <button
            key={c.mode}
            type="button"
            className={`esteira-modes__card${c.secondary ? " esteira-modes__card--secondary" : ""}`}
            data-mode={c.mode}
            onClick={() => onChoose(c.mode)}
          >
            <strong className="esteira-modes__title">{c.title}</strong>
            <span className="esteira-modes__text">
              {c.text.map((t, i) => (t.bold ? <b key={i}>{t.text}</b> : <Fragment key={i}>{t.text}</Fragment>))}
            </span>
            <span className="esteira-modes__flow">
              {c.flow[0]} → {c.flow[1]}
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
