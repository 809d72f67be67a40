// The managed media tools (ffmpeg, ffprobe) this machine has, and their installation and removal.
import { useCallback, useEffect, useRef, useState } from "react";
import { userMessage } from "../platform/errors/userMessage";
import { useResource } from "../platform/ui/useResource";
import {
  getMediaTools,
  installMediaTools,
  removeMediaTools,
  type LtvMediaTools,
  type LtvToolsProgress,
} from "./commands";

const errorText = (err: unknown) => userMessage(err, String(err));

export interface MediaToolsState {
  tools: LtvMediaTools | null;
  pronto: boolean | null;
  instalando: boolean;
  progresso: LtvToolsProgress | null;
  erro: string | null;
  instalar: () => Promise<void>;
  remover: () => Promise<void>;
  recarregar: () => Promise<void>;
}

export function useMediaTools(): MediaToolsState {
  const { data: tools, setData: setTools } = useResource<LtvMediaTools | null>(() => getMediaTools(), [], {
    initial: null,
  });
  const [instalando, setInstalando] = useState(false);
  const [progresso, setProgresso] = useState<LtvToolsProgress | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  // an installation or removal may end after the view is gone
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const recarregar = useCallback(async () => {
    const t = await getMediaTools();
    if (alive.current) setTools(t);
  }, [setTools]);

  const instalar = useCallback(async () => {
    setInstalando(true);
    setErro(null);
    setProgresso({ stage: "manifesto", percent: 0, receivedBytes: 0, totalBytes: 0, message: "Preparando" });
    try {
      const t = await installMediaTools((p) => {
        if (alive.current) setProgresso(p);
      });
      if (alive.current) setTools(t);
    } catch (err) {
      if (alive.current) setErro(errorText(err));
    } finally {
      if (alive.current) {
        setInstalando(false);
        setProgresso(null);
      }
    }
  }, [setTools]);

  const remover = useCallback(async () => {
    setErro(null);
    try {
      const t = await removeMediaTools();
      if (alive.current) setTools(t);
    } catch (err) {
      if (alive.current) setErro(errorText(err));
    }
  }, [setTools]);

  const pronto = tools === null ? null : Boolean(tools.ffmpeg && tools.ffprobe);
  return { tools, pronto, instalando, progresso, erro, instalar, remover, recarregar };
}
