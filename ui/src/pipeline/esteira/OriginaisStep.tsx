// Originais step: the folders (and NAS folders) searched for the originals, what was found for
// each photo, and picking a file by hand.
import { useCallback, useEffect, useRef, useState } from "react";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import { CloseIcon, FolderImageIcon, PlusIcon, RefreshIcon } from "../../platform/ui/icons";
import { folderNameOf } from "../../platform/files/nativeFiles";
import { useToast } from "../../platform/ui/Toast";
import { errorText } from "./editJob";
import type { StepProps } from "./stepContract";
import { findOriginals, fonteLabel, sourceForPickedFile } from "./finder";
import { NasFolderBrowser } from "./NasFolderBrowser";
import { loadEsteiraPrefs, saveEsteiraPrefs } from "./prefs";
import { esteiraServices } from "./services";
import type { EsteiraFoto, FonteOriginal } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";

export const SYNOLOGY_CHANGED = "esteira:synology-changed";

export function OriginaisStep({ state, update, tenantId, pipeline, onBack, onNext }: StepProps) {
  const { notify } = useToast();
  const [scanning, setScanning] = useState(false);
  const [nasConnected, setNasConnected] = useState(() => esteiraServices().nas.isConnected());
  const [nasFolders, setNasFolders] = useState<string[]>(() => esteiraServices().nas.folders());
  const [browsing, setBrowsing] = useState(false);
  const latest = useRef(state);
  latest.current = state;
  const scannedOnce = useRef(false);

  const refreshNas = useCallback(() => {
    const nas = esteiraServices().nas;
    setNasConnected(nas.isConnected());
    setNasFolders(nas.folders());
  }, []);

  const scan = useCallback(
    async (dirs: string[]) => {
      setScanning(true);
      try {
        const before = latest.current.fotos;
        const found = await findOriginals(before, dirs);
        found.forEach((f, i) => {
          if (before[i] && before[i].fonte.localPath !== f.fonte.localPath) pipeline.invalidate(f.selecaoFotoId);
        });
        update({ pastas: dirs, fotos: found });
      } catch (err) {
        notify(errorText(err) || "Não foi possível varrer as pastas.", "error");
      } finally {
        setScanning(false);
      }
    },
    [notify, pipeline, update],
  );

  // the first scan of this display, once there are both folders and photos
  useEffect(() => {
    if (scannedOnce.current || state.pastas.length === 0 || state.fotos.length === 0) return;
    scannedOnce.current = true;
    void scan(state.pastas);
  }, [state.pastas, state.fotos.length, scan]);

  // a NAS saved in the preferences signs in again once per display
  useEffect(() => {
    const prefs = loadEsteiraPrefs(tenantId);
    const nas = esteiraServices().nas;
    if (!prefs.synology || nas.isConnected()) return;
    let live = true;
    nas
      .reconnect(tenantId, prefs.synology)
      .then((ok) => {
        if (!live || !ok) return;
        refreshNas();
        void scan(latest.current.pastas);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [tenantId, refreshNas, scan]);

  useEffect(() => {
    const onChanged = () => {
      refreshNas();
      void scan(latest.current.pastas);
    };
    window.addEventListener(SYNOLOGY_CHANGED, onChanged);
    return () => window.removeEventListener(SYNOLOGY_CHANGED, onChanged);
  }, [refreshNas, scan]);

  const addFolder = async () => {
    const dir = await esteiraServices().pickFolder("Pasta com os originais do ensaio");
    if (!dir || latest.current.pastas.includes(dir)) return;
    const dirs = [...latest.current.pastas, dir];
    const prefs = loadEsteiraPrefs(tenantId);
    const s = latest.current;
    saveEsteiraPrefs(tenantId, {
      presetId: s.presetId,
      baseAdj: s.baseAdj,
      exportQuality: s.exportQuality,
      notificar: s.notificar,
      ...prefs,
      ultimasPastas: dirs,
    });
    scannedOnce.current = true;
    await scan(dirs);
  };

  const removeFolder = (dir: string) => void scan(latest.current.pastas.filter((d) => d !== dir));

  const changeNasFolders = (folders: string[]) => {
    setNasFolders(folders);
    const prefs = loadEsteiraPrefs(tenantId);
    if (prefs.synology) saveEsteiraPrefs(tenantId, { ...prefs, synology: { ...prefs.synology, folders } });
    void scan(latest.current.pastas);
  };

  const pickFile = async (foto: EsteiraFoto) => {
    const chosen = (await esteiraServices().pickPhotos())[0];
    if (!chosen) return;
    let fonte: FonteOriginal;
    try {
      fonte = await sourceForPickedFile(chosen);
    } catch (err) {
      notify(errorText(err) || "Não foi possível usar este arquivo.", "error");
      return;
    }
    pipeline.invalidate(foto.selecaoFotoId);
    update((s) => ({ fotos: s.fotos.map((f) => (f.selecaoFotoId === foto.selecaoFotoId ? { ...f, fonte } : f)) }));
  };

  const usable = state.fotos.some((f) => f.decisao !== "excluir" && f.fonte.tipo !== "nao-encontrada");
  useStepNav({ back: onBack, primary: { label: "Continuar", onClick: onNext, disabled: scanning || !usable } }, [
    scanning,
    usable,
  ]);

  const count = (t: string) => state.fotos.filter((f) => f.fonte.tipo === t).length;
  const nRaw = count("raw-local");
  const nJpeg = count("jpeg-local");
  const nS3 = count("s3");
  const nMissing = count("nao-encontrada");

  return (
    <section className="esteira-step">
      <h2>Onde estão os originais?</h2>
      <p className="esteira__muted">
        Aponte a(s) pasta(s) do ensaio (disco local ou volume de rede). O <b>NAS Synology</b> é configurado no menu{" "}
        <b>Configurações</b>. A esteira casa cada foto selecionada com o arquivo original pelo nome (ignorando a
        extensão) priorizando <b>RAW</b>, depois JPEG local, depois o NAS e, por fim, o original da nuvem.
      </p>
      <div className="esteira-folders">
        {state.pastas.map((d) => (
          <span key={d} className="esteira-chip" title={d}>
            <FolderImageIcon size={14} /> {folderNameOf(d)}
            <button
              type="button"
              className="icon-btn icon-btn--xs"
              title="Remover pasta"
              disabled={scanning}
              onClick={() => removeFolder(d)}
            >
              <CloseIcon size={12} />
            </button>
          </span>
        ))}
        <button type="button" className="btn btn--ghost btn--sm" disabled={scanning} onClick={() => void addFolder()}>
          <PlusIcon size={14} /> Adicionar pasta
        </button>
        {state.pastas.length > 0 && (
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={scanning}
            onClick={() => void scan(latest.current.pastas)}
          >
            <RefreshIcon size={14} /> Localizar novamente
          </button>
        )}
        {scanning && <span className="spinner" aria-label="Localizando" />}
      </div>
      {nasConnected && (
        <div className="esteira-folders esteira-folders--nas">
          <span className="esteira__label">
            <FolderImageIcon size={14} /> NAS Synology
          </span>
          {nasFolders.map((d) => (
            <span key={d} className="esteira-chip" title={d}>
              {d}
              <button
                type="button"
                className="icon-btn icon-btn--xs"
                title="Remover pasta do NAS"
                disabled={scanning}
                onClick={() => changeNasFolders(esteiraServices().nas.removeFolder(d))}
              >
                <CloseIcon size={12} />
              </button>
            </span>
          ))}
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={scanning}
            onClick={() => setBrowsing(true)}
          >
            <PlusIcon size={14} /> Localizar pasta no NAS
          </button>
        </div>
      )}
      <div className="esteira-counters">
        <span>
          <b>{nRaw}</b> em RAW
        </span>
        <span>
          <b>{nJpeg}</b> em JPEG local
        </span>
        <span>
          <b>{nS3}</b> da nuvem
        </span>
        {nMissing > 0 && (
          <span className="is-missing">
            <b>{nMissing}</b> não encontrada(s)
          </span>
        )}
      </div>
      <div className="esteira-grid">
        {state.fotos.map((f) => {
          const openable = f.urlThumbnail || f.urlOriginal;
          const where = f.fonte.syno
            ? `NAS: ${f.fonte.syno.path}`
            : f.fonte.localPath
              ? f.fonte.localPath
              : f.fonte.motivo
                ? f.fonte.motivo
                : f.fonte.tipo === "s3"
                  ? "Original da seleção (S3)"
                  : "Sem arquivo fonte";
          return (
            <div
              key={f.selecaoFotoId}
              className={`esteira-card${f.fonte.tipo === "nao-encontrada" ? " is-missing" : ""}`}
              data-foto={f.nomeArquivo}
            >
              <button
                type="button"
                className="esteira-card__thumb"
                title="Abrir em alta"
                disabled={!openable}
                onClick={() =>
                  void openPhotoPreview({ url: (f.urlOriginal ?? f.urlThumbnail) as string, nome: f.nomeArquivo })
                }
              >
                {f.urlThumbnail ? (
                  <img src={f.urlThumbnail} alt="" loading="lazy" />
                ) : (
                  <span className="esteira-card__placeholder" />
                )}
                <span className={`esteira-badge esteira-badge--${f.fonte.tipo}`}>{fonteLabel(f.fonte.tipo)}</span>
                {f.fonte.syno && (
                  <span className="esteira-badge esteira-badge--nas" title="Original no NAS Synology">
                    Synology
                  </span>
                )}
              </button>
              <div className="esteira-card__name">{f.nomeArquivo}</div>
              <div className="esteira-card__where" title={where}>
                {where}
              </div>
              <div className="esteira-card__row">
                {f.fonte.candidatos && f.fonte.candidatos.length > 1 && (
                  <span className="esteira-pill esteira-pill--warn" title={f.fonte.candidatos.join("\n")}>
                    {f.fonte.candidatos.length} matches
                  </span>
                )}
                <button type="button" className="link-btn" onClick={() => void pickFile(f)}>
                  Escolher arquivo…
                </button>
              </div>
            </div>
          );
        })}
      </div>
      {browsing && (
        <NasFolderBrowser
          onClose={() => setBrowsing(false)}
          onPick={(p) => {
            setBrowsing(false);
            changeNasFolders(esteiraServices().nas.addFolder(p));
          }}
        />
      )}
    </section>
  );
}
