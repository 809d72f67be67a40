// The state of the gallery form: its fields, the classes to choose from, the plans and extras of
// the chosen class, and the save.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../platform/errors/errorMessage";
import { useToast } from "../../platform/ui/Toast";
import { useResource } from "../../platform/ui/useResource";
import {
  createGallery,
  listAvailableExtras,
  listAvailablePlans,
  listClasses,
  updateGallery,
  type Galeria,
  type PlanoOuExtra,
} from "../api";
import { galleryBody, initialFormState, type GalleryFormState } from "./galleryForm";

interface ClassAnswer {
  turma: number | null;
  list: PlanoOuExtra[];
  failed: unknown;
}

/**
 * The plans (or extras) of the chosen class. The list is loading while the last answer is for
 * another class; an answer for a class no longer chosen is dropped. `onAnswer` gets each answer
 * (null for a failure, which is also toasted).
 */
function useClassList(
  turmaId: number | null,
  fetch: (id: number) => Promise<PlanoOuExtra[]>,
  failText: string,
  onAnswer: (turma: number, list: PlanoOuExtra[] | null) => void,
) {
  const { notify } = useToast();
  const answer = useResource<ClassAnswer>(
    async () => {
      const turma = turmaId as number;
      try {
        return { turma, list: await fetch(turma), failed: null };
      } catch (err) {
        return { turma, list: [], failed: err ?? new Error(failText) };
      }
    },
    [turmaId],
    { initial: { turma: null, list: [], failed: null }, enabled: turmaId !== null },
  ).data;
  const latest = useRef(onAnswer);
  latest.current = onAnswer;
  useEffect(() => {
    if (answer.turma === null) return;
    if (answer.failed) notify(errorMessage(answer.failed, failText), "error");
    latest.current(answer.turma, answer.failed ? null : answer.list);
  }, [answer, failText, notify]);
  const loading = turmaId !== null && answer.turma !== turmaId;
  return { loading, list: turmaId !== null && !loading ? answer.list : [] };
}

export interface GalleryFormCallbacks {
  galeria?: Galeria;
  onCreated?: (id: number) => void;
  onSaved?: (g: Galeria) => void;
}

export function useGalleryForm({ galeria, onCreated, onSaved }: GalleryFormCallbacks) {
  const creating = !galeria;
  const { notify } = useToast();
  const [form, setForm] = useState<GalleryFormState>(() => initialFormState(galeria));
  const [saving, setSaving] = useState(false);
  // the class set when the form opened; in the edit form only a change away from it prunes ticks
  const openingClass = useRef(form.turmaId);

  const classes = useResource(() => listClasses(), [], { initial: [] });
  useEffect(() => {
    if (classes.error) notify(errorMessage(classes.error, "Erro ao carregar turmas"), "error");
  }, [classes.error, notify]);

  const patch = (p: Partial<GalleryFormState>) => setForm((f) => ({ ...f, ...p }));
  // ticks the new class's list does not hold are dropped (all of them when the list failed)
  const pruneTo = (key: "planos" | "extras") => (turma: number, list: PlanoOuExtra[] | null) => {
    if (creating || turma === openingClass.current) return;
    setForm((f) => ({ ...f, [key]: list ? f[key].filter((id) => list.some((p) => Number(p.id) === id)) : [] }));
  };
  const plans = useClassList(form.turmaId, listAvailablePlans, "Erro ao carregar planos", pruneTo("planos"));
  const extras = useClassList(form.turmaId, listAvailableExtras, "Erro ao carregar extras", pruneTo("extras"));

  const chooseClass = (value: string) => {
    const id = value === "" ? null : Number(value);
    if (id === form.turmaId) return;
    if (id === null) {
      setForm((f) => ({
        ...f,
        turmaId: null,
        restringirPlano: false,
        restringirExtra: false,
        ...(creating ? { planos: [], extras: [] } : {}),
      }));
    } else {
      setForm((f) => ({ ...f, turmaId: id, ...(creating ? { planos: [], extras: [] } : {}) }));
    }
  };

  const toggleIn = (key: "planos" | "extras", id: number) =>
    setForm((f) => ({ ...f, [key]: f[key].includes(id) ? f[key].filter((x) => x !== id) : [...f[key], id] }));

  const save = async () => {
    if (saving) return;
    if (!form.nome.trim()) return notify("Informe o nome da galeria", "error");
    if (form.turmaId === null) return notify("Selecione uma turma", "error");
    setSaving(true);
    const body = galleryBody(form, creating);
    if (creating) {
      try {
        const g = await createGallery(body);
        notify("Galeria criada", "success");
        onCreated?.(Number(g?.id));
      } catch (err) {
        notify(errorMessage(err, "Erro ao criar galeria"), "error");
      } finally {
        setSaving(false);
      }
      return;
    }
    try {
      const g = await updateGallery(galeria.id, body);
      notify("Galeria atualizada", "success");
      // stays marked saving: the owner closes the form
      onSaved?.(g);
    } catch (err) {
      notify(errorMessage(err, "Erro ao salvar galeria"), "error");
      setSaving(false);
    }
  };

  return {
    creating,
    form,
    patch,
    classes: classes.data,
    classesLoading: classes.loading,
    plans,
    extras,
    chooseClass,
    toggleIn,
    saving,
    save,
  };
}

export type GalleryFormModel = ReturnType<typeof useGalleryForm>;
