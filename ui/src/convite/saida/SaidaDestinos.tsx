// The destinations of the invitation output step, each a fieldset switched on by its checkbox:
// folder on the computer, print PDF, class gallery, graduates' approval and graduates' deliveries.
import type { ReactNode } from "react";
import type { ConviteLayout } from "../model";
import { conviteSheet, conviteSheets } from "../pdf";
import { NumberField } from "./NumberField";
import type { ConviteSaidaState, SaidaDestinos } from "./useConviteSaida";

/** One destination: its checkbox in the legend and its settings, disabled while a run goes. */
export function DestinoSection({
  saida,
  destino: key,
  title,
  children,
}: {
  saida: ConviteSaidaState;
  destino: keyof SaidaDestinos;
  title: string;
  children: ReactNode;
}) {
  const { dest, setDest, busy } = saida;
  return (
    <fieldset className={`convite-saida__dest${dest[key] ? " is-on" : ""}`} data-dest={key} disabled={busy}>
      <legend>
        <label>
          <input
            type="checkbox"
            checked={dest[key]}
            onChange={(e) => setDest((d) => ({ ...d, [key]: e.target.checked }))}
          />{" "}
          {title}
        </label>
      </legend>
      {children}
    </fieldset>
  );
}

export function PastaFields({ saida, layout }: { saida: ConviteSaidaState; layout: ConviteLayout }) {
  const { dest, prefs, setPref, chooseFolder } = saida;
  return (
    <>
      <div className="convite-saida__row">
        <button type="button" className="btn btn--ghost" disabled={!dest.pasta} onClick={chooseFolder}>
          {prefs.pastaDestino ? "Trocar pasta" : "Escolher pasta"}
        </button>
        <span className="convite-saida__pasta">{prefs.pastaDestino || "nenhuma pasta escolhida"}</span>
      </div>
      <label className="convite-saida__row">
        <span>Formato</span>
        <select
          className="input"
          value={prefs.formato}
          onChange={(e) => setPref("formato", e.target.value === "png" ? "png" : "jpg")}
        >
          <option value="jpg">JPG (menor arquivo)</option>
          <option value="png">PNG (sem perdas, com transparência)</option>
        </select>
      </label>
      {prefs.formato === "jpg" && (
        <label className="convite-saida__row">
          <span>Qualidade</span>
          <NumberField
            value={prefs.qualidade}
            min={0.5}
            max={1}
            step={0.05}
            onChange={(v) => setPref("qualidade", v)}
            ariaLabel="Qualidade"
          />
        </label>
      )}
      <p className="esteira__muted">
        {"Nome do arquivo: "}
        <code>{layout.padraoNomeArquivo || "{indice}-{nome}"}</code>
        {" (ajustável no layout)."}
      </p>
    </>
  );
}

export function PdfFields({ saida }: { saida: ConviteSaidaState }) {
  const { prefs, setPref, sheet } = saida;
  return (
    <>
      <label className="convite-saida__row">
        <span>Montagem</span>
        <select
          className="input"
          value={prefs.pdfModo}
          onChange={(e) => setPref("pdfModo", e.target.value === "pagina" ? "pagina" : "folha")}
        >
          <option value="pagina">Uma página por convite</option>
          <option value="folha">Vários convites por folha</option>
        </select>
      </label>
      {prefs.pdfModo === "folha" && (
        <>
          <label className="convite-saida__row">
            <span>Folha</span>
            <select
              className="input"
              value={conviteSheet(prefs.pdfFolha).nome}
              onChange={(e) => setPref("pdfFolha", e.target.value)}
            >
              {conviteSheets.map((s) => (
                <option key={s.nome} value={s.nome}>
                  {s.nome}
                </option>
              ))}
            </select>
          </label>
          <label className="convite-saida__row">
            <span>Margem</span>
            <NumberField
              value={prefs.pdfMargem}
              min={0}
              max={50}
              step={1}
              onChange={(v) => setPref("pdfMargem", v)}
              ariaLabel="Margem"
            />{" "}
            mm
          </label>
          <label className="convite-saida__row">
            <span>Espaço entre</span>
            <NumberField
              value={prefs.pdfEspacamento}
              min={0}
              max={50}
              step={1}
              onChange={(v) => setPref("pdfEspacamento", v)}
              ariaLabel="Espaço entre"
            />{" "}
            mm
          </label>
          <label className="convite-saida__row">
            <input
              type="checkbox"
              checked={prefs.pdfMarcasCorte}
              onChange={(e) => setPref("pdfMarcasCorte", e.target.checked)}
            />{" "}
            Marcas de corte
          </label>
          {sheet && <p className={`convite-saida__grade${sheet.fits ? "" : " is-erro"}`}>{sheet.text}</p>}
        </>
      )}
    </>
  );
}

export function GaleriaFields({ saida }: { saida: ConviteSaidaState }) {
  const { galeriaNome, setGaleriaNome } = saida;
  return (
    <>
      <label className="convite-saida__row">
        <span>Nome da galeria</span>
        <input className="input" type="text" value={galeriaNome} onChange={(e) => setGaleriaNome(e.target.value)} />
      </label>
      <p className="esteira__muted">Cria uma galeria privada da turma e envia os convites pela fila de uploads.</p>
    </>
  );
}

export function AprovacaoFields({ saida }: { saida: ConviteSaidaState }) {
  const { aprovacao, setAprovacao } = saida;
  return (
    <>
      <p className="esteira__muted">
        {"Antes da gráfica: cada formando recebe "}
        <b>só o convite dele</b>
        {
          " no app e responde aprovando, rejeitando ou pedindo alteração com comentário. A resposta aparece no módulo de Aprovações."
        }
      </p>
      <label className="convite-saida__row">
        <span>Título</span>
        <input
          className="input"
          type="text"
          value={aprovacao.titulo}
          onChange={(e) => setAprovacao((a) => ({ ...a, titulo: e.target.value }))}
        />
      </label>
      <label className="convite-saida__row">
        <span>Instruções</span>
        <textarea
          className="input"
          rows={3}
          value={aprovacao.instrucoes}
          onChange={(e) => setAprovacao((a) => ({ ...a, instrucoes: e.target.value }))}
        />
      </label>
      <label className="convite-saida__row">
        <span>Prazo (opcional)</span>
        <input
          className="input"
          type="date"
          value={aprovacao.prazo}
          onChange={(e) => setAprovacao((a) => ({ ...a, prazo: e.target.value }))}
        />
      </label>
      <label className="convite-saida__row">
        <input
          type="checkbox"
          checked={aprovacao.push}
          onChange={(e) => setAprovacao((a) => ({ ...a, push: e.target.checked }))}
        />{" "}
        Avisar por push
      </label>
      <p className="esteira__muted">
        Só entram os convites com formando vinculado — quem veio sem cadastro fica de fora.
      </p>
    </>
  );
}
