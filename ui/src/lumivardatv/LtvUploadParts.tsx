// The view pieces of "Enviar vídeo": the chosen file (or the drop zone), the probe's verdict, the
// media tools panel, the catalog record's form and the question asked when leaving during a run.
import { useState, type DragEvent } from "react";
import { CloudUploadIcon, VideoIcon } from "../platform/ui/icons";
import { LtvCategoryChips, LtvRatingPicker, SwitchRow, TurmaCombo } from "./FormPieces";
import { formatTamanho } from "./telemetry";
import type { ProbeVerdict } from "./upload";
import type { LtvUploadState, ProbeState } from "./useLtvUpload";
import type { MediaToolsState } from "./useMediaTools";

/** Badge text of a duration: "{h}h {mm}min", "{m}min {ss}s" or "{s}s". */
function badgeDuration(seconds: number): string {
  const total = Math.round(seconds);
  const two = (n: number) => String(n).padStart(2, "0");
  if (total >= 3600) return `${Math.floor(total / 3600)}h ${two(Math.floor((total % 3600) / 60))}min`;
  if (total >= 60) return `${Math.floor(total / 60)}min ${two(total % 60)}s`;
  return `${total}s`;
}

const wholeMb = (bytes: number) => `${Math.round(bytes / 1_048_576)} MB`;

/** The chosen file with its probe's badges, or the zone that takes one (click, drop). */
export function VideoSource({ u }: { u: LtvUploadState }) {
  const { escolha, probe } = u.chosen;
  const onBrowserDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    u.setHover(false);
    if (u.shell || !u.idle) return;
    const file = e.dataTransfer.files?.[0];
    if (file) u.chosen.escolherArquivo(file);
  };
  if (escolha) {
    return (
      <div className="ltv-upload__file">
        <VideoIcon size={22} />
        <div className="ltv-upload__file-text">
          <strong className="ltv-upload__file-name">{escolha.nome}</strong>
          <span>{escolha.tamanho ? formatTamanho(escolha.tamanho) : ""}</span>
        </div>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          disabled={!u.idle}
          onClick={() => void u.abrirSeletor()}
        >
          Trocar
        </button>
        {probe && (
          <div className="ltv-upload__badges">
            {probe.durationSeconds > 0 && <span className="ltv-badge">{badgeDuration(probe.durationSeconds)}</span>}
            {probe.width > 0 && probe.height > 0 && (
              <span className="ltv-badge">{`${probe.width}×${probe.height}`}</span>
            )}
            {probe.fps > 0 && <span className="ltv-badge">{`${Math.round(probe.fps)} fps`}</span>}
            {probe.videoCodec && <span className="ltv-badge">{probe.videoCodec.toUpperCase()}</span>}
            {probe.audioCodec && <span className="ltv-badge">{probe.audioCodec.toUpperCase()}</span>}
          </div>
        )}
      </div>
    );
  }
  return (
    <div
      className={`ltv-drop${u.hover ? " is-hover" : ""}`}
      role="button"
      tabIndex={0}
      onClick={() => void u.abrirSeletor()}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") void u.abrirSeletor();
      }}
      onDragOver={(e) => {
        e.preventDefault();
        if (!u.shell) u.setHover(true);
      }}
      onDragLeave={() => {
        if (!u.shell) u.setHover(false);
      }}
      onDrop={onBrowserDrop}
    >
      <CloudUploadIcon size={30} />
      <strong>{u.hover ? "Solte o arquivo aqui" : "Arraste o vídeo ou clique para escolher"}</strong>
      <span>MP4, MOV ou MKV · o arquivo permanece nesta máquina até ser convertido</span>
    </div>
  );
}

/** The catalog record: identification, organisation and publication. */
export function VideoForm({ u }: { u: LtvUploadState }) {
  const { fields: f, turmas, carregando, cats } = u;
  return (
    <div className="ltv-upload__form">
      <section className="ltv-section">
        <h3>Identificação</h3>
        <label className="ltv-field">
          <span className="ltv-field__label">Título</span>
          <input
            className="input"
            placeholder="Título do vídeo"
            value={f.titulo}
            onChange={(e) => f.setTitulo(e.target.value)}
          />
        </label>
        <label className="ltv-field">
          <span className="ltv-field__label">Subtítulo</span>
          <input
            className="input"
            placeholder="Opcional"
            value={f.subtitulo}
            onChange={(e) => f.setSubtitulo(e.target.value)}
          />
        </label>
        <label className="ltv-field">
          <span className="ltv-field__label">Descrição</span>
          <textarea
            className="input"
            rows={4}
            placeholder="Opcional"
            value={f.descricao}
            onChange={(e) => f.setDescricao(e.target.value)}
          />
        </label>
      </section>
      <section className="ltv-section">
        <h3>Organização</h3>
        <LtvCategoryChips cats={cats} selected={f.categorias} onToggle={f.toggleCategoria} />
        <TurmaCombo
          turmas={turmas}
          carregando={carregando}
          valorId={f.turma?.id ?? null}
          valorNome={f.turma?.nome}
          onSelecionar={f.setTurma}
        />
        <LtvRatingPicker valor={f.classificacao} onSelecionar={f.setClassificacao} />
        <label className="ltv-field">
          <span className="ltv-field__label">Data do evento</span>
          <input className="input" type="date" value={f.dataEvento} onChange={(e) => f.setDataEvento(e.target.value)} />
        </label>
        <label className="ltv-field">
          <span className="ltv-field__label">Tags</span>
          <input
            className="input"
            placeholder="formatura, 2026"
            value={f.tags}
            onChange={(e) => f.setTags(e.target.value)}
          />
          <span className="ltv-field__hint">Separe por vírgula.</span>
        </label>
      </section>
      <section className="ltv-section">
        <h3>Publicação</h3>
        <SwitchRow
          label="Público"
          hint="Aparece para qualquer pessoa com acesso ao LumivardaTv."
          checked={f.publica}
          onChange={f.setPublica}
        />
        <SwitchRow
          label="Destaque"
          hint="Entra na faixa principal da tela inicial."
          checked={f.destaque}
          onChange={f.setDestaque}
        />
      </section>
    </div>
  );
}

/** Asked when the window is closed while the video is still being converted or sent. */
export function LeaveDuringUpload({ onStay, onLeave }: { onStay: () => void; onLeave: () => Promise<void> }) {
  const [saindo, setSaindo] = useState(false);
  return (
    <div className="modal-overlay modal-overlay--top">
      <div className="modal modal--confirm" role="alertdialog" aria-modal="true" aria-label="Fechar durante o envio">
        <div className="modal__head">
          <h3 className="modal__title">Fechar durante o envio?</h3>
        </div>
        <div className="modal__body">
          <div className="modal__msg">
            O vídeo ainda está sendo convertido e enviado. Fechar a janela agora cancela o envio.
          </div>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" disabled={saindo} onClick={onStay}>
            Continuar enviando
          </button>
          <button
            type="button"
            className="btn btn--danger"
            disabled={saindo}
            onClick={() => {
              setSaindo(true);
              void onLeave();
            }}
          >
            {saindo ? <span className="spinner spinner--xs" /> : "Cancelar envio e fechar"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ProbeVerdictBox({
  probeState,
  verdict,
  probeErro,
  conversionPossible,
  toolsIncomplete,
  reason,
}: {
  probeState: ProbeState;
  verdict: ProbeVerdict | null;
  probeErro: string | null;
  conversionPossible: boolean;
  toolsIncomplete: boolean;
  reason: string | null;
}) {
  if (probeState === "idle") return null;
  if (probeState === "analisando") {
    return (
      <div className="ltv-verdict">
        <span className="spinner spinner--xs" /> Conferindo o arquivo…
      </div>
    );
  }
  if (conversionPossible) {
    if (probeState === "indisponivel" || !verdict) {
      return (
        <div className="ltv-verdict is-warn">
          <strong>Não foi possível conferir o arquivo</strong>
          <span>{probeErro || "O ffprobe não respondeu."}</span>
          <span>A conversão será tentada assim mesmo, com a receita padrão do servidor.</span>
        </div>
      );
    }
    if (verdict.ok) {
      return (
        <div className="ltv-verdict is-ok">
          <strong> O vídeo está no padrão</strong>
          <span>{verdict.resumo}</span>
          <span>
            Ainda será preparado aqui: o player exige a escada de qualidades em HLS, que só existe depois da conversão.
          </span>
        </div>
      );
    }
    return (
      <div className="ltv-verdict is-warn">
        <strong> O vídeo está fora do padrão</strong>
        <span>{verdict.resumo}</span>
        <ul>
          {verdict.problemas.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
        <span>Será corrigido na conversão.</span>
      </div>
    );
  }
  if (!toolsIncomplete) return null;
  return (
    <div className="ltv-verdict is-error">
      <strong> Não é possível preparar o vídeo nesta máquina</strong>
      <span>{reason || probeErro || "O ffmpeg não foi encontrado nesta máquina."}</span>
    </div>
  );
}

export function MediaToolsPanel({ media, shell }: { media: MediaToolsState; shell: boolean }) {
  if (media.tools === null) {
    return (
      <div className="ltv-tools">
        <span className="spinner spinner--xs" /> Verificando os componentes de mídia…
      </div>
    );
  }
  if (media.instalando) {
    const p = media.progresso;
    const pct = Math.round(p?.percent ?? 0);
    const recebido =
      p && p.receivedBytes > 0
        ? ` · ${wholeMb(p.receivedBytes)}${p.totalBytes > 0 ? ` de ${wholeMb(p.totalBytes)}` : ""}`
        : "";
    return (
      <div className="ltv-tools">
        <strong>Instalando os componentes de mídia</strong>
        <span className="ltv-tools__pct">{pct}%</span>
        <div className="ltv-console__bar">
          <span style={{ width: `${pct}%` }} />
        </div>
        <span>
          {p?.message || "Baixando"}
          {recebido}
        </span>
      </div>
    );
  }
  if (media.pronto) {
    return (
      <div className="ltv-tools is-ok">
        <strong>Componentes de mídia prontos</strong>
        <span className="ltv-tools__version">
          {media.tools.versionLabel || "ffmpeg disponível"}
          {media.tools.managed ? " · instalado pelo app" : " · instalado no sistema"}
        </span>
        {media.erro && <span className="ltv-tools__error">{media.erro}</span>}
      </div>
    );
  }
  return (
    <div className="ltv-tools is-missing">
      <strong>Faltam os componentes de mídia</strong>
      <span>
        O vídeo é convertido nesta máquina antes de subir, e para isso o app precisa do ffmpeg. A instalação fica numa
        pasta do próprio aplicativo e não pede senha de administrador.
      </span>
      {!shell && <span>Pelo navegador não é possível instalar nem converter: use o aplicativo instalado.</span>}
      {media.erro && <span className="ltv-tools__error">{media.erro}</span>}
      <button
        type="button"
        className="btn btn--primary btn--sm"
        disabled={!shell}
        onClick={() => void media.instalar()}
      >
        <CloudUploadIcon size={14} /> Instalar agora
      </button>
    </div>
  );
}
