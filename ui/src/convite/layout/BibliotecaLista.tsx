// The layout library's list: search, the model/class filter, refresh, import, new, and one card
// per layout with its preview and actions.
import { DeleteIcon, DownloadIcon, EditIcon, PlusIcon, RefreshIcon, UploadCloudIcon } from "../../platform/ui/icons";
import { ConvitePreview } from "../ConvitePreview";
import type { ConviteLayout } from "../model";
import { shortDate } from "./libraryOrder";
import type { BibliotecaState } from "./useBiblioteca";
import { ConviteBusca } from "../ConviteBusca";

export function BibliotecaLista({ b }: { b: BibliotecaState }) {
  const { lista, mostrados, offline, carregando, erro, filtro, setFiltro, busca, setBusca, carregar, importar, novo } =
    b;
  return (
    <div className="convite-step convite-biblioteca">
      <div className="convite-layout__barra">
        <ConviteBusca value={busca} onChange={setBusca} placeholder="Buscar layout…" />
        <div className="convite-chips">
          {(
            [
              ["todos", "Todos"],
              ["modelos", "Modelos da empresa"],
              ["turmas", "De turmas"],
            ] as const
          ).map(([k, label]) => (
            <button
              key={k}
              type="button"
              className={`convite-chip${filtro === k ? " is-active" : ""}`}
              aria-pressed={filtro === k}
              onClick={() => setFiltro(k)}
            >
              {label}
            </button>
          ))}
        </div>
        {offline && (
          <span className="convite-tag" title="Não foi possível falar com o servidor">
            offline
          </span>
        )}
        <div className="convite-layout__acoes">
          <button type="button" className="btn btn--ghost btn--sm" disabled={carregando} onClick={carregar}>
            <RefreshIcon size={14} /> Atualizar
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Importar um layout .json exportado ou criar um layout a partir de uma arte PNG/JPG"
            onClick={importar}
          >
            <UploadCloudIcon size={14} /> Importar arte ou layout
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={novo}>
            <PlusIcon size={14} /> Novo modelo
          </button>
        </div>
      </div>
      {erro && <div className="convite-layout__erro">{erro}</div>}
      {carregando ? (
        <div className="convite-step__loading">
          <span className="spinner" /> Carregando a biblioteca de layouts…
        </div>
      ) : lista.length === 0 ? (
        <div className="convite-step__empty">
          <h3>Nenhum layout na biblioteca</h3>
          <p className="esteira__muted">
            {"Crie um "}
            <b>modelo da empresa</b>
            {" aqui e ele fica disponível para todas as turmas na Esteira de Convite. Já tem a arte pronta? Use "}
            <b>Importar arte ou layout</b>
            {" e solte o PNG/JPG: o layout nasce com ela no fundo."}
          </p>
          <button type="button" className="btn btn--primary" onClick={novo}>
            <PlusIcon size={14} /> Criar o primeiro modelo
          </button>
        </div>
      ) : (
        <div className="convite-biblioteca__grade">
          {mostrados.map((l) => (
            <BibliotecaCard key={l.id} layout={l} b={b} />
          ))}
        </div>
      )}
    </div>
  );
}

function BibliotecaCard({ layout: l, b }: { layout: ConviteLayout; b: BibliotecaState }) {
  const { abrir, duplicar, exportar, excluir } = b;
  const data = shortDate(l.atualizadoEm);
  return (
    <div className="convite-biblioteca__card" data-layout={l.id}>
      <button
        type="button"
        className="convite-biblioteca__thumb"
        title="Abrir no editor"
        onClick={() => abrir(l, false)}
      >
        <ConvitePreview template={l} maxPx={220} />
      </button>
      <strong className="convite-biblioteca__nome">{l.nome}</strong>
      <span className="esteira__muted convite-biblioteca__turma">
        {l.codigoTurmaId === null ? "Modelo da empresa" : l.turmaNome || `Turma ${l.codigoTurmaId}`}
        {l.serverId === null ? " · só neste PC" : ""}
      </span>
      <span className="esteira__muted">{`${l.pagina.largura}×${l.pagina.altura} mm${data ? ` · ${data}` : ""}`}</span>
      <div className="convite-biblioteca__acoes">
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => abrir(l, false)}>
          <EditIcon size={14} /> Editar
        </button>
        <button type="button" className="btn btn--ghost btn--sm" onClick={() => duplicar(l)}>
          Duplicar
        </button>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          title="Exportar"
          aria-label="Exportar"
          onClick={() => exportar(l)}
        >
          <DownloadIcon size={14} />
        </button>
        <button
          type="button"
          className="btn btn--ghost btn--sm"
          title="Excluir"
          aria-label="Excluir"
          onClick={() => excluir(l)}
        >
          <DeleteIcon size={14} />
        </button>
      </div>
    </div>
  );
}
