// The Synology NAS pane: connection settings, the folders searched for originals, connect and
// disconnect. The password goes to the secret store; the stored preferences keep it blank.
import { useEffect, useRef, useState } from "react";
import {
  isSynologyConnected,
  loadSynologyConfig,
  newSynologyConfig,
  storeSynologyPassword,
  synoClearCache,
  synoConnect,
  synoDisconnect,
  type SynologyConfig,
} from "../nas";
import { ConfirmModal } from "../ui/ConfirmModal";
import { useToast } from "../ui/Toast";
import { loadEsteiraPrefs, saveEsteiraPrefs } from "./esteiraPrefs";

export const SYNOLOGY_CHANGED_EVENT = "esteira:synology-changed";

const CERTIFICATE_CHANGED = "O certificado do Synology mudou";

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === "string" ? err : "";
}

/** The port typed: an empty or invalid entry is 5001. */
export function portOf(text: string): number {
  const n = Number(text.trim());
  return text.trim() !== "" && Number.isInteger(n) && n > 0 && n <= 65535 ? n : 5001;
}

/** The folder list with the typed folder added (trimmed), unless it is empty or listed already. */
export function withFolder(folders: readonly string[], typed: string): string[] {
  const f = typed.trim();
  return !f || folders.includes(f) ? [...folders] : [...folders, f];
}

function initialConfig(tenantId: string): SynologyConfig {
  const stored = loadEsteiraPrefs(tenantId).synology;
  return stored
    ? { ...newSynologyConfig(), ...stored, folders: Array.isArray(stored.folders) ? [...stored.folders] : [] }
    : newSynologyConfig();
}

export function NasSettingsSection({ tenantId }: { tenantId: string }) {
  const toast = useToast();
  const [cfg, setCfg] = useState<SynologyConfig>(() => initialConfig(tenantId));
  const [portText, setPortText] = useState(() => String(cfg.port));
  const [folderText, setFolderText] = useState("");
  const [connected, setConnected] = useState(isSynologyConnected);
  const [busy, setBusy] = useState(false);
  const [certChanged, setCertChanged] = useState<string | null>(null);
  const [confirmForget, setConfirmForget] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const prefs = loadEsteiraPrefs(tenantId);
    const stored = prefs.synology;
    const base = initialConfig(tenantId);
    const hadPassword = Boolean(stored?.password);
    // a password found in the preferences leaves them once read, whatever the secret store does
    if (hadPassword && stored) saveEsteiraPrefs(tenantId, { ...prefs, synology: { ...stored, password: "" } });
    loadSynologyConfig(tenantId, base).then(
      (loaded) => {
        if (live.current) setCfg((c) => ({ ...c, password: c.password || loaded.password }));
      },
      () => {
        if (hadPassword && live.current) setCfg((c) => ({ ...c, password: c.password || base.password }));
      },
    );
    return () => {
      live.current = false;
    };
  }, [tenantId]);

  const patch = (p: Partial<SynologyConfig>) => setCfg((c) => ({ ...c, ...p }));
  const addFolder = () => {
    setCfg((c) => ({ ...c, folders: withFolder(c.folders, folderText) }));
    setFolderText("");
  };

  const connect = async () => {
    const form: SynologyConfig = { ...cfg, host: cfg.host.trim(), account: cfg.account.trim(), port: portOf(portText) };
    if (!form.host || !form.account || form.folders.length === 0) {
      toast.notify("Informe host, conta e ao menos uma pasta do NAS.", "info");
      return;
    }
    setBusy(true);
    setCertChanged(null);
    try {
      await synoConnect(form);
      await storeSynologyPassword(tenantId, form.password);
      const prefs = loadEsteiraPrefs(tenantId);
      saveEsteiraPrefs(tenantId, { ...prefs, synology: { ...form, password: "" } });
      if (!live.current) return;
      setCfg(form);
      setPortText(String(form.port));
      setConnected(true);
      toast.notify("Synology conectado.", "success");
      window.dispatchEvent(new Event(SYNOLOGY_CHANGED_EVENT));
    } catch (err) {
      const message = errorText(err);
      if (!live.current) return;
      toast.notify(message || "Não foi possível conectar ao Synology.", "error");
      if (message.startsWith(CERTIFICATE_CHANGED)) setCertChanged(message);
      setConnected(isSynologyConnected());
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const disconnect = async () => {
    setBusy(true);
    try {
      await synoDisconnect();
      try {
        await storeSynologyPassword(tenantId, "");
      } catch {
        // nothing stored, or the store is away: the session is gone either way
      }
      const prefs = loadEsteiraPrefs(tenantId);
      delete prefs.synology;
      saveEsteiraPrefs(tenantId, prefs);
      window.dispatchEvent(new Event(SYNOLOGY_CHANGED_EVENT));
    } finally {
      if (live.current) {
        setConnected(false);
        setBusy(false);
      }
    }
  };

  const forgetCertificate = async () => {
    await synoClearCache(cfg.host.trim(), cfg.account.trim());
    if (!live.current) return;
    setCertChanged(null);
    setConfirmForget(false);
  };

  const n = cfg.folders.length;
  return (
    <div className="nas" data-testid="nas-section">
      <div className="nas__summary">
        <span className="nas__summary-title">Originais pelo FileStation</span>
        <span className={`nas__status ${connected ? "is-on" : "is-off"}`} data-testid="nas-status">
          {connected ? "Conectado" : "Desconectado"}
        </span>
      </div>

      <section className="set-card">
        <h4 className="set-card__title">Servidor e acesso</h4>
        <p className="set-card__hint">Dados da API FileStation no DSM.</p>
        <div className="nas__grid">
          <label className="set-field">
            <span>Host ou IP</span>
            <input
              className="input"
              placeholder="192.168.0.10 ou nas.local"
              value={cfg.host}
              onChange={(e) => patch({ host: e.target.value })}
            />
          </label>
          <label className="set-field">
            <span>Porta</span>
            <input
              className="input"
              inputMode="numeric"
              value={portText}
              onChange={(e) => setPortText(e.target.value)}
              onBlur={() => setPortText(String(portOf(portText)))}
            />
          </label>
          <label className="set-field">
            <span>Conta DSM</span>
            <input
              className="input"
              placeholder="Usuário do NAS"
              value={cfg.account}
              onChange={(e) => patch({ account: e.target.value })}
            />
          </label>
          <label className="set-field">
            <span>Senha</span>
            <input
              className="input"
              type="password"
              placeholder="Senha da conta DSM"
              autoComplete="off"
              value={cfg.password}
              onChange={(e) => patch({ password: e.target.value })}
            />
          </label>
        </div>
        <label className="set-option">
          <input type="checkbox" checked={cfg.https} onChange={(e) => patch({ https: e.target.checked })} />
          <span>
            <strong>Usar HTTPS</strong>
            <small>Conexão protegida com o NAS</small>
          </span>
        </label>
        <label className="set-option" title="Use apenas em redes confiáveis e após conferir o certificado do NAS.">
          <input
            type="checkbox"
            checked={cfg.allowInvalidCert}
            onChange={(e) => patch({ allowInvalidCert: e.target.checked })}
          />
          <span>
            <strong>Certificado autoassinado</strong>
            <small>Permitir somente em rede confiável</small>
          </span>
        </label>
        {certChanged && (
          <div className="nas__cert" role="alert">
            <p>{certChanged}</p>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => setConfirmForget(true)}>
              Esquecer certificado
            </button>
          </div>
        )}
      </section>

      <section className="set-card">
        <div className="set-card__row">
          <h4 className="set-card__title">Pastas de origem</h4>
          <span className="set-card__count">{`${n} ${n === 1 ? "pasta" : "pastas"}`}</span>
        </div>
        <p className="set-card__hint">Locais pesquisados para encontrar os arquivos originais.</p>
        {n === 0 ? (
          <p className="nas__empty">Nenhuma pasta adicionada</p>
        ) : (
          <ul className="nas__chips">
            {cfg.folders.map((f) => (
              <li key={f} className="nas__chip">
                <span>{f}</span>
                <button
                  type="button"
                  className="nas__chip-remove"
                  title="Remover pasta"
                  aria-label="Remover pasta"
                  onClick={() => patch({ folders: cfg.folders.filter((x) => x !== f) })}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="nas__add">
          <input
            className="input"
            placeholder="/photo/ensaios/2026"
            value={folderText}
            onChange={(e) => setFolderText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                addFolder();
              }
            }}
          />
          <button type="button" className="btn btn--ghost" onClick={addFolder}>
            Adicionar
          </button>
        </div>
      </section>

      <div className="nas__foot">
        <span className="nas__foot-text">
          {connected
            ? "O NAS está disponível para a Esteira de Edição."
            : "Preencha os dados e conecte para validar o acesso."}
        </span>
        {connected && (
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={() => void disconnect()}>
            Desconectar
          </button>
        )}
        <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void connect()}>
          {busy ? "Conectando" : connected ? "Reconectar" : "Conectar NAS"}
        </button>
      </div>

      {confirmForget && (
        <ConfirmModal
          title="Esquecer certificado do Synology"
          message="Faça isso somente se o certificado do NAS foi trocado de propósito. A próxima conexão passa a confiar no certificado que o NAS apresentar."
          confirmLabel="Esquecer certificado"
          danger
          onConfirm={forgetCertificate}
          onClose={() => setConfirmForget(false)}
        />
      )}
    </div>
  );
}
