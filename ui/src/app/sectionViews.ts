// The views of the workspace sections (platform/appshell/sections.tsx), each loaded on first use.
import { lazy } from "react";

export const sectionViews = {
  galerias: lazy(() => import("../studio/galerias/GaleriasSection").then((m) => ({ default: m.GaleriasSection }))),
  pedidos: lazy(() => import("../studio/pedidos/PedidosSection").then((m) => ({ default: m.PedidosSection }))),
  agenda: lazy(() => import("../studio/agenda/AgendaView").then((m) => ({ default: m.AgendaView }))),
  selecoes: lazy(() => import("../studio/selecoes/SelecoesSection").then((m) => ({ default: m.SelecoesSection }))),
  producao: lazy(() => import("../studio/producao/ProducaoView").then((m) => ({ default: m.ProducaoView }))),
  entregas: lazy(() => import("../studio/entregas/EntregasSection").then((m) => ({ default: m.EntregasSection }))),
  esteira: lazy(() => import("../pipeline/esteira/EsteiraView").then((m) => ({ default: m.EsteiraView }))),
  editor: lazy(() => import("../pipeline/editor/EditorView").then((m) => ({ default: m.EditorView }))),
  otimizar: lazy(() => import("../pipeline/otimizador/OtimizadorView").then((m) => ({ default: m.OtimizadorView }))),
  lumivardatv: lazy(() => import("../lumivardatv/LumivardaTvView")),
};
