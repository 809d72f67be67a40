// The detail's first tab: the selection's data, its team, the photo summary, the invitation
// photos, every photo, the notes and the graduate's chosen photos with their exports.
import type { ReactNode } from "react";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { DownloadIcon, StarIcon } from "../../platform/ui/icons";
import { formatDate } from "../../platform/ui/format";
import { memberOptions, SelectField } from "../FormField";
import { formatBRL, isOn } from "../format";
import { baseName, nameLists } from "./detalhe";
import type { DetalheFoto, ProducaoDetalheState } from "./useProducaoDetalhe";

const orBlank = (v: unknown) => (v === null || v === undefined || v === "" ? " " : String(v));

function section(title: ReactNode, children: ReactNode) {
  return (
    <section className="pd-section">
      <h4 className="pd-section__title">{title}</h4>
      {children}
    </section>
  );
}

function Field({ k, v }: { k: string; v: string }) {
  return (
    <div className="pd-field">
      <dt>{k}</dt>
      <dd>{v}</dd>
    </div>
  );
}

function PhotoTile({ f, d, download = false }: { f: DetalheFoto; d: ProducaoDetalheState; download?: boolean }) {
  return (
    <div className="pd-photo" data-testid="pd-foto">
      <button type="button" className="pd-photo__img" onClick={() => d.setLightbox(f)}>
        <ImageWithFallback src={f.url_thumbnail || f.url_original} alt={f.nome_arquivo ?? ""} loading="lazy" />
      </button>
      <span className="pd-photo__badges">
        {isOn(f.selecionada) && <span title="Selecionada">✓</span>}
        {isOn(f.favorita) && (
          <span title="Favorita">
            <StarIcon size={11} />
          </span>
        )}
        {isOn(f.convite) && <span title="Convite">C</span>}
        {(f.observacao ?? "").trim() && <span title={f.observacao ?? ""}>✎</span>}
      </span>
      <span className="pd-photo__name">{f.nome_arquivo}</span>
      {download && (
        <button
          type="button"
          className="icon-btn icon-btn--xs pd-photo__dl"
          title="Baixar em alta"
          aria-label="Baixar em alta"
          onClick={() => d.downloadOne(f)}
        >
          ↓
        </button>
      )}
    </div>
  );
}

function DetalhesSkeleton() {
  return (
    <div className="pd-skeleton">
      <p>
        <span className="spinner spinner--xs" /> Carregando informações da seleção…
      </p>
      <div className="pd-fields">
        {Array.from({ length: 6 }, (_, i) => (
          <span key={i} className="skeleton skeleton--sm" />
        ))}
      </div>
      <div className="pd-grid">
        {Array.from({ length: 12 }, (_, i) => (
          <span key={i} className="pd-photo skeleton" />
        ))}
      </div>
    </div>
  );
}

function TeamFields({ d }: { d: ProducaoDetalheState }) {
  const { team, setTeam } = d;
  return (
    <div className="pd-team">
      <SelectField
        label="Fotógrafo"
        value={team.fotografoId}
        emptyLabel="  Nenhum  "
        options={memberOptions(d.fotografos)}
        onValue={(v) => setTeam({ ...team, fotografoId: v })}
      />
      <SelectField
        label="Vendedor"
        value={team.vendedorId}
        emptyLabel="  Nenhum  "
        options={memberOptions(d.vendedores)}
        onValue={(v) => setTeam({ ...team, vendedorId: v })}
      />
      <button
        type="button"
        className="btn btn--primary btn--sm"
        disabled={d.savingTeam}
        onClick={() => void d.saveTeam()}
      >
        {d.savingTeam ? <span className="spinner spinner--xs" /> : "Salvar"}
      </button>
    </div>
  );
}

function ChosenPhotos({ d }: { d: ProducaoDetalheState }) {
  const { escolhidas, zip, zipBusy } = d;
  if (escolhidas.length === 0) return <p className="pd-muted">O formando ainda não selecionou fotos.</p>;
  return (
    <>
      <div className="pd-export">
        <button
          type="button"
          className="btn btn--primary btn--sm"
          title="Baixar todas as fotos selecionadas em alta resolução (ZIP)"
          disabled={zipBusy}
          onClick={() => void d.downloadZip()}
        >
          <DownloadIcon size={14} /> {zipBusy && zip ? `Baixando ${zip.done}/${zip.total}…` : "Baixar Fotos (Alta)"}
        </button>
        {nameLists.map((l) => (
          <button
            key={l.key}
            type="button"
            className="btn btn--ghost btn--sm"
            title={l.title}
            onClick={() => void d.copyList(l.key)}
          >
            {d.copied === l.key ? "✓ Copiado!" : l.label}
          </button>
        ))}
      </div>
      {zipBusy && zip && (
        <div className="pd-progress">
          <span style={{ width: `${zip.total > 0 ? Math.round((zip.done / zip.total) * 100) : 0}%` }} />
        </div>
      )}
      <div className="pd-grid">
        {escolhidas.map((f) => (
          <PhotoTile key={f.id} f={f} d={d} download />
        ))}
      </div>
      <h5 className="pd-files__title">Arquivos selecionados ({escolhidas.length})</h5>
      <pre className="pd-files" data-testid="pd-arquivos">
        {escolhidas.map((f) => baseName(f.nome_arquivo ?? "")).join("\n")}
      </pre>
    </>
  );
}

export function DetalhesTab({ d }: { d: ProducaoDetalheState }) {
  if (d.loading) return <DetalhesSkeleton />;
  const { selecao, fotos, escolhidas } = d;
  const convites = fotos.filter((f) => isOn(f.convite));
  const comNota = escolhidas.filter((f) => (f.observacao ?? "").trim() !== "");
  const grid = (list: DetalheFoto[]) => (
    <div className="pd-grid">
      {list.map((f) => (
        <PhotoTile key={f.id} f={f} d={d} />
      ))}
    </div>
  );
  return (
    <>
      {section(
        "Dados da seleção",
        <dl className="pd-fields">
          <Field k="Serviço" v={orBlank(selecao?.servico_nome)} />
          <Field k="Turma" v={orBlank(selecao?.turma_nome)} />
          <Field k="Data ensaio" v={formatDate(selecao?.created_at)} />
          <Field k="Data envio" v={formatDate(selecao?.data_envio)} />
          <Field k="Data seleção" v={formatDate(selecao?.data_conclusao)} />
          <Field k="Data limite" v={formatDate(selecao?.data_limite)} />
          {selecao?.nome_convite && <Field k="Nome no convite" v={selecao.nome_convite} />}
        </dl>,
      )}
      {section("Atribuições", <TeamFields d={d} />)}
      {section(
        "Resumo de fotos",
        <dl className="pd-fields">
          <Field k="Fotos" v={String(fotos.length)} />
          <Field k="Selecionadas" v={String(escolhidas.length)} />
          <Field k="Extras" v={String(selecao?.fotos_extras ?? 0)} />
          <Field
            k="Valor total"
            v={
              selecao?.valor_total !== null && selecao?.valor_total !== undefined && selecao.valor_total !== ""
                ? formatBRL(selecao.valor_total)
                : " "
            }
          />
          <Field k={(selecao?.forma_pagamento as string) || "Pagamento"} v={orBlank(selecao?.status_pagamento)} />
        </dl>,
      )}
      {convites.length > 0 &&
        section(
          <>
            Fotos do convite ({convites.length}){selecao?.nome_convite ? ` · Nome: ${selecao.nome_convite}` : ""}
          </>,
          grid(convites),
        )}
      {section(
        <>Todas as fotos {fotos.length > 0 && `(${fotos.length})`}</>,
        fotos.length === 0 ? <p className="pd-muted">Nenhuma foto enviada nesta seleção.</p> : grid(fotos),
      )}
      {comNota.length > 0 &&
        section(
          <>Observações nas fotos ({comNota.length})</>,
          <ul className="pd-notes">
            {comNota.map((f) => (
              <li key={f.id}>
                <ImageWithFallback src={f.url_thumbnail || f.url_original} alt="" />
                <b>{f.nome_arquivo}</b> {f.observacao}
              </li>
            ))}
          </ul>,
        )}
      {section(<>Fotos selecionadas {escolhidas.length > 0 && `(${escolhidas.length})`}</>, <ChosenPhotos d={d} />)}
    </>
  );
}
