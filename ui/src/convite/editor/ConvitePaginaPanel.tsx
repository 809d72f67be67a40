// The tab "Página e arte" of the layout editor: page size and presets, the class art, custom
// fields and the generated file's name.
import type { RefObject } from "react";
import { PlusIcon } from "../../platform/ui/icons";
import { artLayerIndex, conviteSizePresets, setArtLayer, setPageOrientation, type ConviteLayout } from "../model";
import { CheckField, ColorField, NumberField, SelectField, Secao, SliderField, TextField } from "./fields";
import { ENCAIXE_OPTIONS } from "./propsSections";
import { customFieldKey, presetOfPage, presetSize } from "./geometry";

export interface ArteAcoes {
  escolher: () => void;
  colar: () => void;
  remover: () => void;
  ajustarPagina: () => void;
  encaixarVazado: () => void;
  analisando: boolean;
}

export function ConvitePaginaPanel({
  template,
  onChange,
  arte,
  dropRef,
  dropAtivo,
}: {
  template: ConviteLayout;
  onChange: (layout: ConviteLayout) => void;
  arte: ArteAcoes;
  dropRef: RefObject<HTMLDivElement>;
  dropAtivo: boolean;
}) {
  const p = template.pagina;
  const setPagina = (patch: Partial<ConviteLayout["pagina"]>) => onChange({ ...template, pagina: { ...p, ...patch } });
  const a = template.arte;
  const temArte = Boolean(a.dataUrl || a.url);
  const paisagem = p.largura > p.altura;
  const frente = artLayerIndex(template) >= template.elementos.length;
  const campos = template.campos;
  const setCampos = (next: ConviteLayout["campos"]) => onChange({ ...template, campos: next });

  return (
    <div className="convite-props convite-props--pagina">
      <Secao titulo="Página">
        <div className="convite-campo">
          <span className="convite-campo__label">Orientação</span>
          <div className="convite-campos--par">
            <button
              type="button"
              className={`btn btn--ghost btn--sm${paisagem ? "" : " is-active"}`}
              aria-pressed={!paisagem}
              title="Folha em pé (altura maior)"
              onClick={() => onChange(setPageOrientation(template, "retrato"))}
            >
              Retrato
            </button>
            <button
              type="button"
              className={`btn btn--ghost btn--sm${paisagem ? " is-active" : ""}`}
              aria-pressed={paisagem}
              title="Folha deitada (largura maior)"
              onClick={() => onChange(setPageOrientation(template, "paisagem"))}
            >
              Paisagem
            </button>
          </div>
        </div>
        <SelectField
          label="Formato pronto"
          value={presetOfPage(p)}
          options={[
            { value: "", label: "Personalizado" },
            ...conviteSizePresets.map((s) => ({ value: s.nome, label: `${s.nome} · ${s.largura}×${s.altura} mm` })),
          ]}
          onChange={(nome) => {
            const size = presetSize(nome, p);
            if (size) setPagina(size);
          }}
        />
        <div className="convite-campos--par">
          <NumberField
            label="Largura"
            suffix="mm"
            min={10}
            value={p.largura}
            onChange={(largura) => setPagina({ largura })}
          />
          <NumberField
            label="Altura"
            suffix="mm"
            min={10}
            value={p.altura}
            onChange={(altura) => setPagina({ altura })}
          />
        </div>
        <NumberField
          label="Resolução"
          suffix="dpi"
          min={72}
          max={1200}
          step={50}
          title="300 dpi é o padrão de gráfica"
          value={p.dpi}
          onChange={(dpi) => setPagina({ dpi })}
        />
        <NumberField
          label="Sangria"
          suffix="mm"
          min={0}
          max={20}
          step={0.5}
          title="Margem extra que a gráfica apara depois do corte"
          value={p.sangria}
          onChange={(sangria) => setPagina({ sangria })}
        />
        <ColorField
          label="Cor de fundo"
          value={p.fundo}
          empty="#ffffff"
          onChange={(fundo) => setPagina({ fundo: fundo ?? "#ffffff" })}
        />
        <CheckField
          label="Marcas de corte no PDF"
          value={p.marcasCorte}
          onChange={(marcasCorte) => setPagina({ marcasCorte })}
        />
      </Secao>

      <Secao
        titulo="Arte da turma"
        acoes={
          <>
            <button type="button" className="btn btn--ghost btn--sm" onClick={arte.escolher}>
              {temArte ? "Trocar" : "Escolher"}
            </button>
            <button type="button" className="btn btn--ghost btn--sm" title="Colar imagem copiada" onClick={arte.colar}>
              Colar
            </button>
          </>
        }
      >
        <div ref={dropRef} className={`convite-arte-drop${dropAtivo ? " is-over" : ""}`}>
          {temArte ? (
            <>
              <div className="convite-thumb">
                <img src={a.dataUrl || a.url || ""} alt="Arte da turma" />
                <button type="button" className="btn btn--ghost btn--sm" title="Remover arte" onClick={arte.remover}>
                  ×
                </button>
              </div>
              <p className="convite-nota convite-arte__tamanho">
                {`${a.largura ?? "?"} × ${a.altura ?? "?"} px`}
                {a.url ? " · já no servidor" : " · sobe ao salvar"}
              </p>
            </>
          ) : (
            <p className="convite-nota">
              {"Arraste aqui o "}
              <b>PNG ou JPG</b>
              {
                " do convite desta turma, cole (Ctrl+V) ou use o botão Escolher. A área da foto e os textos você monta por cima, com os elementos. PNG com transparência funciona como moldura vazada."
              }
            </p>
          )}
        </div>
        {temArte && (
          <>
            <SelectField
              label="Encaixe"
              value={a.encaixe}
              options={ENCAIXE_OPTIONS}
              onChange={(encaixe) => onChange({ ...template, arte: { ...a, encaixe } })}
            />
            <SelectField
              label="Camada"
              value={frente ? "frente" : "fundo"}
              options={[
                { value: "fundo", label: "Atrás de tudo (fundo)" },
                { value: "frente", label: "À frente (moldura vazada)" },
              ]}
              onChange={(camada) => onChange(setArtLayer(template, camada))}
            />
            <p className="convite-nota">
              A arte também aparece na lista de camadas, à esquerda: as setas sobem e descem ela na pilha, então dá para
              deixar a foto por baixo e um texto por cima.
            </p>
            <SliderField
              label="Opacidade"
              min={0}
              max={1}
              step={0.05}
              value={a.opacidade}
              onChange={(opacidade) => onChange({ ...template, arte: { ...a, opacidade } })}
            />
            <button type="button" className="btn btn--ghost btn--sm" onClick={arte.ajustarPagina}>
              Ajustar a página à proporção da arte
            </button>
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              disabled={arte.analisando}
              title="Acha as áreas transparentes do PNG e planta a foto do formando por baixo, preenchendo o recorte"
              onClick={arte.encaixarVazado}
            >
              {arte.analisando && <span className="spinner spinner--sm" aria-hidden="true" />}
              Encaixar a foto no vazado
            </button>
          </>
        )}
      </Secao>

      <Secao
        titulo="Campos personalizados"
        acoes={
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            onClick={() =>
              setCampos([...campos, { chave: `campo_${campos.length + 1}`, label: "Novo campo", valor: "" }])
            }
          >
            <PlusIcon size={14} /> Campo
          </button>
        }
      >
        <p className="convite-nota">
          Viram variáveis que você usa nos textos, iguais às prontas. Ex.: um campo <code>local</code> vira{" "}
          <code>{"{local}"}</code>.
        </p>
        {campos.map((c, i) => (
          <div key={i} className="convite-campo-custom">
            <input
              className="input"
              aria-label="Chave do campo"
              title="Nome da variável (sem chaves)"
              value={c.chave}
              onChange={(e) =>
                setCampos(campos.map((x, j) => (j === i ? { ...x, chave: customFieldKey(e.target.value) } : x)))
              }
            />
            <input
              className="input"
              aria-label="Valor do campo"
              placeholder="Valor para esta turma"
              value={c.valor}
              onChange={(e) => setCampos(campos.map((x, j) => (j === i ? { ...x, valor: e.target.value } : x)))}
            />
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              title="Remover campo"
              onClick={() => setCampos(campos.filter((_, j) => j !== i))}
            >
              ×
            </button>
          </div>
        ))}
      </Secao>

      <Secao titulo="Arquivo gerado">
        <TextField
          label="Padrão do nome"
          placeholder="{indice}-{nome}"
          title="Aceita as mesmas variáveis dos textos"
          value={template.padraoNomeArquivo}
          onChange={(padraoNomeArquivo) => onChange({ ...template, padraoNomeArquivo })}
        />
        <TextField label="Nome do layout" value={template.nome} onChange={(nome) => onChange({ ...template, nome })} />
        <TextField
          label="Observações"
          multiline
          value={template.descricao}
          onChange={(descricao) => onChange({ ...template, descricao })}
        />
      </Secao>
    </div>
  );
}
