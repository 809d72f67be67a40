// The settings screen: a side navigation of sections, one pane each. In the desktop shell it fills
// its own child window; in a plain browser it opens over the main window.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useUpdateCheck } from "../updater";
import { useAuth } from "../auth/AuthProvider";
import { emitThemeChanged } from "../events";
import { choosePrintDir, copyToClipboard, getPrintDir, setPrintDir } from "../files/nativeFiles";
import { getVersion } from "../shell/app";
import { isDesktopShell } from "../shell/core";
import { readThemePref, setThemePref, type ThemePref } from "../theme";
import { formatBytes, initialsOf, resolveDashboardUrl } from "../ui/format";
import { ImageWithFallback } from "../ui/ImageWithFallback";
import { RefreshIcon } from "../ui/icons";
import { appLogoUrl } from "../ui/logo";
import { clearUploadHistory, readUploadHistory, type UploadHistoryEntry } from "../uploads/history";
import {
  getSystemInfo,
  isAutoConcurrency,
  isOriginalWithoutProcessing,
  ramConcurrencyTiers,
  ramTierIndex,
  recommendedConcurrencyForRam,
  setAutoConcurrency,
  setManualConcurrency,
  setOriginalWithoutProcessing,
  setRecommendedConcurrency,
  uploadConcurrency,
  uploadConcurrencyDefault,
  uploadConcurrencyMax,
  type SystemInfo,
} from "../uploads/options";
import { DiagnosticsView } from "./DiagnosticsView";
import { NasSettingsSection } from "./NasSettingsSection";
import { SpeedTestPane } from "./SpeedTestPane";
import { fetchStorageUsage, type StorageUsage } from "./storage";
import "./settings.css";

export type SettingsSection =
  "conta" | "aparencia" | "atividade" | "diagnostico" | "upload" | "velocidade" | "impressao" | "nas" | "sobre";

export const SETTINGS_SECTIONS: ReadonlyArray<{ key: SettingsSection; label: string; shellOnly: boolean }> = [
  { key: "conta", label: "Conta", shellOnly: false },
  { key: "aparencia", label: "Aparência", shellOnly: false },
  { key: "atividade", label: "Atividade", shellOnly: false },
  { key: "diagnostico", label: "Diagnóstico", shellOnly: false },
  { key: "upload", label: "Upload", shellOnly: true },
  { key: "velocidade", label: "Teste de Velocidade", shellOnly: true },
  { key: "impressao", label: "Impressão", shellOnly: true },
  { key: "nas", label: "Synology (NAS)", shellOnly: true },
  { key: "sobre", label: "Sobre", shellOnly: false },
];

export const THEME_CHOICES: ReadonlyArray<{ value: ThemePref; label: string; hint: string }> = [
  { value: "system", label: "Sistema", hint: "Acompanha o tema do computador" },
  { value: "light", label: "Claro", hint: "Sempre no tema claro" },
  { value: "dark", label: "Escuro", hint: "Sempre no tema escuro" },
];

const STORAGE_CARDS = [
  { key: "galerias", label: "Galerias", word: "fotos" },
  { key: "estudio", label: "Estúdio", word: "arquivos" },
  { key: "videos", label: "Vídeos", word: "vídeos" },
  { key: "lumivardaTv", label: "LumivardaTv", word: "vídeos" },
] as const;

export const ACTIVITY_LIMIT = 40;
const COPIED_MS = 1800;

const brNumber = new Intl.NumberFormat("pt-BR");
const dayFormat = new Intl.DateTimeFormat("pt-BR", { day: "2-digit", month: "short" });
const timeFormat = new Intl.DateTimeFormat("pt-BR", { hour: "2-digit", minute: "2-digit" });

export function durationText(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  return `${(ms / 60_000).toFixed(1)} min`;
}

const percentOf = (count: number) => `${Math.round((count / uploadConcurrencyMax) * 100)}%`;
const sizeText = (bytes: number) => (bytes > 0 ? formatBytes(bytes) : "0 B");

export interface SettingsPanelProps {
  display?: "overlay" | "window" | "inline";
  onClose: () => void;
  onSignOut?: () => void;
}

export function SettingsPanel({ display = "overlay", onClose, onSignOut }: SettingsPanelProps) {
  const auth = useAuth();
  const session = auth.session;
  const tenantId = session?.tenant.id ?? null;
  const desktop = isDesktopShell();
  const sections = useMemo(() => SETTINGS_SECTIONS.filter((s) => desktop || !s.shellOnly), [desktop]);
  const [active, setActive] = useState<SettingsSection>("conta");
  const [version, setVersion] = useState("");
  const [theme, setTheme] = useState<ThemePref>(readThemePref);
  const [system, setSystem] = useState<SystemInfo | null>(null);
  const [auto, setAuto] = useState(isAutoConcurrency);
  const [count, setCount] = useState(uploadConcurrency);
  const [original, setOriginal] = useState(isOriginalWithoutProcessing);
  const [printDir, setPrintDirState] = useState(getPrintDir);
  const [history, setHistory] = useState<UploadHistoryEntry[]>([]);
  const [copied, setCopied] = useState(false);
  const [usage, setUsage] = useState<StorageUsage | null>(null);
  const [usageLoading, setUsageLoading] = useState(false);
  const [usageError, setUsageError] = useState(false);

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v ?? ""),
      () => {},
    );
    void getSystemInfo().then((info) => {
      if (!live) return;
      setSystem(info);
      const recommended = recommendedConcurrencyForRam(info.ramGb);
      setRecommendedConcurrency(recommended);
      if (isAutoConcurrency()) setCount(recommended);
    });
    return () => {
      live = false;
    };
  }, []);

  const loadUsage = useCallback(() => {
    setUsageLoading(true);
    setUsageError(false);
    fetchStorageUsage().then(
      (u) => {
        setUsage(u);
        setUsageLoading(false);
      },
      () => {
        setUsageError(true);
        setUsageLoading(false);
      },
    );
  }, []);
  useEffect(() => {
    if (tenantId !== null) loadUsage();
  }, [tenantId, loadUsage]);

  useEffect(() => {
    setHistory(tenantId !== null ? readUploadHistory(tenantId) : []);
  }, [tenantId, active]);

  const signOut = onSignOut ?? auth.signOut;
  const recommended = recommendedConcurrencyForRam(system?.ramGb ?? null);

  const chooseTheme = (pref: ThemePref) => {
    setTheme(pref);
    setThemePref(pref);
    void emitThemeChanged(pref);
  };

  const copyDiagnostics = async () => {
    const text = JSON.stringify(
      {
        generatedAt: new Date().toISOString(),
        appVersion: version || "unknown",
        tenantId: tenantId ?? null,
        platform: navigator.platform,
        userAgent: navigator.userAgent,
        online: navigator.onLine,
        language: navigator.language,
        system,
        uploadConcurrency: count,
        recentUploads: history.slice(0, 20),
      },
      null,
      2,
    );
    try {
      await copyToClipboard(text);
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // the button stays as it was
    }
  };

  const pane = (): ReactNode => {
    switch (active) {
      case "conta":
        return (
          <AccountPane
            usage={usage}
            loading={usageLoading}
            failed={usageError}
            onRefresh={loadUsage}
            onSignOut={signOut}
          />
        );
      case "aparencia":
        return <AppearancePane theme={theme} onChoose={chooseTheme} />;
      case "atividade":
        return (
          <ActivityPane
            history={history}
            copied={copied}
            onCopy={() => void copyDiagnostics()}
            onClear={() => {
              if (tenantId === null) return;
              clearUploadHistory(tenantId);
              setHistory([]);
            }}
          />
        );
      case "diagnostico":
        return <DiagnosticsView />;
      case "upload":
        return (
          <UploadPane
            system={system}
            auto={auto}
            count={count}
            original={original}
            recommended={recommended}
            onOriginal={(on) => {
              setOriginal(on);
              setOriginalWithoutProcessing(on);
            }}
            onAuto={(on) => {
              setAuto(on);
              setAutoConcurrency(on);
              // back to manual: the stored manual count, whatever the slider showed
              setCount(on ? recommended : uploadConcurrency());
            }}
            onCount={(n) => {
              setCount(n);
              setManualConcurrency(n);
            }}
          />
        );
      case "velocidade":
        return <SpeedTestPane />;
      case "impressao":
        return (
          <PrintPane
            dir={printDir}
            onChoose={() =>
              void choosePrintDir().then((d) => {
                if (d) setPrintDirState(d);
              })
            }
            onRemove={() => {
              setPrintDir("");
              setPrintDirState("");
            }}
          />
        );
      case "nas":
        return <NasSettingsSection tenantId={String(tenantId ?? "anon")} />;
      case "sobre":
        return <AboutPane version={version} theme={theme} />;
    }
  };

  const body = (
    <div
      className={`set ${display === "window" ? "set--window" : "set--overlay"}`}
      role="dialog"
      aria-label="Configurações"
      onClick={(e) => e.stopPropagation()}
    >
      <nav className="set-nav" aria-label="Seções">
        <div className="set-nav__head">
          <span className="set-nav__title">Configurações</span>
        </div>
        {sections.map((s) => (
          <button
            key={s.key}
            type="button"
            className={`set-nav__item${active === s.key ? " is-active" : ""}`}
            aria-current={active === s.key ? "page" : undefined}
            onClick={() => setActive(s.key)}
          >
            {s.label}
          </button>
        ))}
      </nav>
      <main className={`set-main__body${active === "velocidade" ? " set-main__body--speed" : ""}`}>
        <header className="set-main__head">
          <h3 className="set-main__title">{sections.find((s) => s.key === active)?.label}</h3>
          {display !== "window" && (
            <button type="button" className="btn btn--ghost btn--sm" aria-label="Fechar" onClick={onClose}>
              ×
            </button>
          )}
        </header>
        {pane()}
      </main>
    </div>
  );

  if (display === "window") return <div className="win-shell set-window">{body}</div>;
  return (
    <div className="modal-overlay set-overlay" onClick={onClose}>
      {body}
    </div>
  );
}

// ---- account ------------------------------------------------------------------------------------

function AccountPane({
  usage,
  loading,
  failed,
  onRefresh,
  onSignOut,
}: {
  usage: StorageUsage | null;
  loading: boolean;
  failed: boolean;
  onRefresh: () => void;
  onSignOut: () => void;
}) {
  const { session } = useAuth();
  const user = session?.user;
  const tenant = session?.tenant;
  const fullName = [user?.first_name, user?.last_name].filter(Boolean).join(" ");
  const name = user?.name || fullName || user?.username || "Usuário";
  const email = user?.email || (user?.username ? `@${user.username}` : "");
  const avatar = resolveDashboardUrl(user?.avatar_url ?? null);
  const initials = <span className="set-account__initials">{initialsOf(name)}</span>;
  return (
    <div className="set-pane">
      <div className="set-account">
        <div className="set-account__avatar">
          {avatar ? <ImageWithFallback src={avatar} alt="" fallback={initials} /> : initials}
        </div>
        <div className="set-account__who">
          <strong>{name}</strong>
          <span>{email}</span>
        </div>
        {tenant?.name && <span className="set-badge">{tenant.name}</span>}
      </div>
      <dl className="set-rows">
        <div>
          <dt>Usuário</dt>
          <dd>{user?.username ?? ""}</dd>
        </div>
        <div>
          <dt>Empresa</dt>
          <dd>{tenant?.name ?? ""}</dd>
        </div>
      </dl>

      <section className="set-card" data-testid="storage">
        <div className="set-card__row">
          <div>
            <h4 className="set-card__title">Espaço utilizado</h4>
            <p className="set-card__hint">Consumo total dos arquivos desta empresa.</p>
          </div>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Atualizar armazenamento"
            aria-label="Atualizar armazenamento"
            disabled={loading}
            onClick={onRefresh}
          >
            <RefreshIcon size={14} />
          </button>
        </div>
        {!usage ? (
          failed ? (
            <div className="set-storage__error">
              <span>Não foi possível carregar o armazenamento.</span>
              <button type="button" className="btn btn--ghost btn--sm" onClick={onRefresh}>
                Tentar novamente
              </button>
            </div>
          ) : (
            <p className="set-storage__loading">Calculando espaço utilizado</p>
          )
        ) : (
          <>
            <div className="set-storage__total">
              <span>Total usado</span>
              <strong data-testid="storage-total">{sizeText(usage.usedBytes)}</strong>
            </div>
            <div className="set-storage__cards">
              {STORAGE_CARDS.map((c) => {
                const cat = usage.categories[c.key];
                return (
                  <div
                    key={c.key}
                    className={`set-storage__card${cat.available ? "" : " is-unavailable"}`}
                    title={cat.available ? undefined : "Serviço indisponível ou sem permissão"}
                    data-testid={`storage-${c.key}`}
                  >
                    <span className="set-storage__label">{c.label}</span>
                    {cat.available ? (
                      <>
                        <strong>{sizeText(cat.usedBytes)}</strong>
                        <span>{`${brNumber.format(cat.items)} ${c.word}`}</span>
                      </>
                    ) : (
                      <>
                        <strong>Indisponível</strong>
                        <span>Não entrou no total</span>
                      </>
                    )}
                  </div>
                );
              })}
            </div>
          </>
        )}
      </section>

      <section className="set-card set-card--row">
        <div>
          <h4 className="set-card__title">Sair da conta</h4>
          <p className="set-card__hint">Encerra a sessão neste computador.</p>
        </div>
        <button type="button" className="btn btn--danger" onClick={onSignOut}>
          {" Sair"}
        </button>
      </section>
    </div>
  );
}

// ---- appearance ---------------------------------------------------------------------------------

function AppearancePane({ theme, onChoose }: { theme: ThemePref; onChoose: (t: ThemePref) => void }) {
  return (
    <div className="set-pane">
      <h4 className="set-card__title">Escolha como o app deve aparecer</h4>
      <p className="set-card__hint">O tema é aplicado imediatamente em todas as janelas.</p>
      <div className="set-themes" role="radiogroup" aria-label="Tema do aplicativo">
        {THEME_CHOICES.map((c) => (
          <button
            key={c.value}
            type="button"
            role="radio"
            aria-checked={theme === c.value}
            className={`set-theme set-theme--${c.value}${theme === c.value ? " is-active" : ""}`}
            onClick={() => onChoose(c.value)}
          >
            <span className="set-theme__preview" aria-hidden="true">
              <span className="set-theme__bar" />
              <span className="set-theme__side" />
              <span className="set-theme__content" />
            </span>
            <strong>{c.label}</strong>
            <small>{c.hint}</small>
          </button>
        ))}
      </div>
      <p className="set-card__hint">
        Tema atual: <strong>{THEME_CHOICES.find((c) => c.value === theme)?.label}</strong>
      </p>
    </div>
  );
}

// ---- activity -----------------------------------------------------------------------------------

function ActivityPane({
  history,
  copied,
  onCopy,
  onClear,
}: {
  history: UploadHistoryEntry[];
  copied: boolean;
  onCopy: () => void;
  onClear: () => void;
}) {
  const done = history.filter((h) => h.status === "success").length;
  const shown = history.slice(0, ACTIVITY_LIMIT);
  return (
    <div className="set-pane">
      <div className="set-metrics">
        <div>
          <span>Total local</span>
          <strong data-testid="metric-total">{history.length}</strong>
        </div>
        <div>
          <span>Concluídos</span>
          <strong>{done}</strong>
        </div>
        <div>
          <span>Falhas</span>
          <strong>{history.length - done}</strong>
        </div>
      </div>
      <div className="set-card__row">
        <div>
          <h4 className="set-card__title">Envios recentes</h4>
          <p className="set-card__hint">Armazenados somente neste computador, com limite de 500 registros.</p>
        </div>
        <div className="set-actions">
          <button type="button" className="btn btn--ghost btn--sm" onClick={onCopy}>
            {copied ? "Copiado" : "Diagnóstico"}
          </button>
          <button type="button" className="btn btn--ghost btn--sm" disabled={history.length === 0} onClick={onClear}>
            {" Limpar"}
          </button>
        </div>
      </div>
      {history.length === 0 ? (
        <div className="set-empty">
          <strong>Nenhum envio registrado</strong>
          <span>Os uploads concluídos ou com falha aparecerão aqui.</span>
        </div>
      ) : (
        <>
          <ul className="set-history" data-testid="history">
            {shown.map((h) => {
              const when = new Date(h.completedAt);
              return (
                <li key={h.id} className={`set-history__row ${h.status === "success" ? "is-ok" : "is-erro"}`}>
                  <span className="set-history__mark" aria-hidden="true">
                    {h.status === "success" ? "✓" : "!"}
                  </span>
                  <span className="set-history__file">{h.fileName}</span>
                  <span className="set-history__status">{h.status === "success" ? "Concluído" : "Falhou"}</span>
                  <span className="set-history__target">{h.targetName}</span>
                  {h.status !== "success" && h.error && <span className="set-history__error">{h.error}</span>}
                  <span className="set-history__when">
                    {dayFormat.format(when)} {timeFormat.format(when)}
                  </span>
                  <span className="set-history__size">{sizeText(h.finalSize ?? h.originalSize)}</span>
                  <span className="set-history__time">{durationText(h.durationMs)}</span>
                </li>
              );
            })}
          </ul>
          {history.length > ACTIVITY_LIMIT && (
            <p className="set-card__hint" data-testid="history-more">
              Exibindo os 40 registros mais recentes de {history.length}
            </p>
          )}
        </>
      )}
    </div>
  );
}

// ---- upload -------------------------------------------------------------------------------------

function UploadPane({
  system,
  auto,
  count,
  original,
  recommended,
  onOriginal,
  onAuto,
  onCount,
}: {
  system: SystemInfo | null;
  auto: boolean;
  count: number;
  original: boolean;
  recommended: number;
  onOriginal: (on: boolean) => void;
  onAuto: (on: boolean) => void;
  onCount: (n: number) => void;
}) {
  const tier = ramTierIndex(system?.ramGb ?? null);
  return (
    <div className="set-pane">
      <label className="set-switch">
        <span>
          <strong>Sempre enviar o original sem processamento</strong>
          <small>
            Nas galerias, o arquivo original sobe exatamente como está no disco, sem redimensionar. As versões
            miniatura, média e grande seguem sendo geradas.
          </small>
        </span>
        <span className="switch">
          <input type="checkbox" checked={original} onChange={(e) => onOriginal(e.target.checked)} />
          <span className="switch__track" />
        </span>
      </label>
      <label className="set-switch">
        <span>
          <strong>Ajuste automático</strong>
          <small>Adapta a concorrência à memória e à qualidade da conexão.</small>
        </span>
        <span className="switch">
          <input type="checkbox" checked={auto} onChange={(e) => onAuto(e.target.checked)} />
          <span className="switch__track" />
        </span>
      </label>
      <section className="set-card">
        <div className="set-card__row">
          <h4 className="set-card__title">Uso de recursos no envio</h4>
          <strong data-testid="upload-percent">{percentOf(count)}</strong>
        </div>
        <input
          type="range"
          className="set-range"
          aria-label="Uso de recursos no envio"
          min={1}
          max={uploadConcurrencyMax}
          step={1}
          disabled={auto}
          value={count}
          onChange={(e) => onCount(Number(e.target.value))}
        />
        <p className="set-card__hint">
          O percentual define o quanto dos recursos do computador é usado no envio. Mais recursos aceleram o upload, mas
          consomem mais memória e banda se o computador travar ou faltar memória em envios grandes, reduza.
        </p>
      </section>
      <dl className="set-rows">
        <div>
          <dt>Memória (RAM)</dt>
          <dd>{system?.ramGb != null ? `${Math.round(system.ramGb)} GB` : ""}</dd>
        </div>
        <div>
          <dt>Núcleos</dt>
          <dd>{system?.cpuCount ? system.cpuCount : ""}</dd>
        </div>
      </dl>
      <div className="set-card__row">
        <span>
          Recomendado para este computador: <strong data-testid="upload-recommended">{percentOf(recommended)}</strong>
        </span>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={auto || count === recommended}
          onClick={() => onCount(recommended)}
        >
          Aplicar
        </button>
      </div>
      <table className="set-tiers">
        <tbody>
          {ramConcurrencyTiers.map((t, i) => (
            <tr
              key={t.label}
              className={i === tier ? "is-current" : undefined}
              data-testid={i === tier ? "ram-tier-current" : undefined}
            >
              <td>{t.label}</td>
              <td>{percentOf(t.workers)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="set-card__hint">
        Sugestão baseada na memória do computador. Padrão do app: {percentOf(uploadConcurrencyDefault)}.
      </p>
    </div>
  );
}

// ---- printer ------------------------------------------------------------------------------------

function PrintPane({ dir, onChoose, onRemove }: { dir: string; onChoose: () => void; onRemove: () => void }) {
  return (
    <div className="set-pane">
      <section className="set-card">
        <h4 className="set-card__title">Pasta de impressão</h4>
        <p className="set-print__dir" data-testid="print-dir">
          {dir || "Nenhuma pasta configurada"}
        </p>
        <div className="set-actions">
          <button type="button" className="btn btn--primary btn--sm" onClick={onChoose}>
            {dir ? "Trocar" : "Escolher pasta"}
          </button>
          {dir && (
            <button type="button" className="btn btn--ghost btn--sm" onClick={onRemove}>
              Remover
            </button>
          )}
        </div>
        <p className="set-card__hint">
          A edição rápida das fotos da seleção grava a versão para impressão nesta pasta.
        </p>
      </section>
    </div>
  );
}

// ---- about --------------------------------------------------------------------------------------

function AboutPane({ version, theme }: { version: string; theme: ThemePref }) {
  const { checking, check } = useUpdateCheck();
  return (
    <div className="set-pane">
      <div className="set-about">
        <img className="set-about__logo" src={appLogoUrl} alt="" />
        <div>
          <span className="set-about__brand">Kestro Software</span>
          <strong className="set-about__name">Kestro Uploader</strong>
          <p className="set-card__hint">Envio e gerenciamento de arquivos para a plataforma Kestro Lumivarda.</p>
          <span data-testid="about-version">{version ? `Versão ${version}` : "Versão do aplicativo"}</span>
        </div>
      </div>
      <section className="set-card set-card--row">
        <div>
          <h4 className="set-card__title">{checking ? "Procurando atualizações" : "Atualizações do aplicativo"}</h4>
          <p className="set-card__hint">
            {checking
              ? "Aguarde enquanto verificamos a versão mais recente."
              : "Verifique se há uma nova versão disponível para instalação."}
          </p>
        </div>
        <button type="button" className="btn btn--primary btn--sm" disabled={checking} onClick={() => check(false)}>
          {checking ? "Verificando" : "Verificar agora"}
        </button>
      </section>
      <dl className="set-rows">
        <div>
          <dt>Ambiente</dt>
          <dd>{isDesktopShell() ? "Aplicativo desktop" : "Navegador"}</dd>
        </div>
        <div>
          <dt>Tema ativo</dt>
          <dd>{THEME_CHOICES.find((c) => c.value === theme)?.label}</dd>
        </div>
        <div>
          <dt>Dados locais</dt>
          <dd>Armazenados no dispositivo</dd>
        </div>
      </dl>
    </div>
  );
}
