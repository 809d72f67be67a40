// The layout library with one layout open: its name, the class it is used in, its actions and the
// editor.
import { ArrowLeftIcon, DeleteIcon, DownloadIcon } from "../../platform/ui/icons";
import type { ConviteTurma } from "../api";
import { ConviteEditor } from "../editor/ConviteEditor";
import type { ConviteLayout } from "../model";
import type { BibliotecaState } from "./useBiblioteca";

const turmaLabel = (t: ConviteTurma) => t.turma_nome || t.turma_codigo || `Turma ${t.codigo_turma_id}`;

export function BibliotecaEditor({ aberto, b }: { aberto: ConviteLayout; b: BibliotecaState }) {
  const { turmas, naoSalvo, salvando, fechar, mudar, duplicar, exportar, excluir, salvar } = b;
  const usarEm = aberto.codigoTurmaId === null ? "" : String(aberto.codigoTurmaId);
  return (
    <div className="convite-step convite-biblioteca convite-biblioteca--editor">
      <div className="convite-layout__barra">
        <button type="button" className="btn btn--ghost btn--sm" onClick={fechar}>
          <ArrowLeftIcon size={14} /> Biblioteca
        </button>
        <label className="convite-layout__select">
          Nome{" "}
          <input
            className="input"
            aria-label="Nome"
            placeholder="Nome do layout"
            value={aberto.nome}
            onChange={(e) => mudar({ ...aberto, nome: e.target.value })}
          />
        </label>
        <label className="convite-layout__select">
          Usar em{" "}
          <select
            className="input"
            aria-label="Usar em"
            value={usarEm}
            onChange={(e) => {
              const t = turmas.find((x) => String(x.codigo_turma_id) === e.target.value);
              mudar({
                ...aberto,
                codigoTurmaId: t ? t.codigo_turma_id : null,
                turmaNome: t ? (t.turma_nome ?? null) : null,
              });
            }}
          >
            <option value="">Modelo da empresa (todas as turmas)</option>
            {usarEm && !turmas.some((t) => String(t.codigo_turma_id) === usarEm) && (
              <option value={usarEm}>{aberto.turmaNome || `Turma ${usarEm}`}</option>
            )}
            {turmas.map((t) => (
              <option key={t.codigo_turma_id} value={String(t.codigo_turma_id)}>
                {turmaLabel(t)}
              </option>
            ))}
          </select>
        </label>
        {naoSalvo && <span className="convite-tag convite-tag--aviso">alterações não salvas</span>}
        <div className="convite-layout__acoes">
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => duplicar(aberto)}>
            Duplicar
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => exportar(aberto)}>
            <DownloadIcon size={14} /> Exportar
          </button>
          <button type="button" className="btn btn--ghost btn--sm" onClick={() => excluir(aberto)}>
            <DeleteIcon size={14} /> Excluir
          </button>
          <button type="button" className="btn btn--ghost btn--sm" disabled={salvando} onClick={salvar}>
            {salvando && <span className="spinner spinner--xs" />} Salvar
          </button>
        </div>
      </div>
      <ConviteEditor
        key={aberto.id}
        template={aberto}
        onChange={mudar}
        amostra={null}
        amostras={[]}
        onTrocarAmostra={() => {}}
      />
    </div>
  );
}
