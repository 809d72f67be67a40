// The edit worker: answers each posted EditJob with exactly one EditResult.
import { errorText, runEditJob, type EditJob, type EditResult } from "./editJob";

interface WorkerScope {
  onmessage: ((event: MessageEvent<EditJob>) => void) | null;
  postMessage(message: EditResult): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const job = event.data;
  runEditJob(job).then(
    (result) => scope.postMessage({ ok: true, result }),
    (err: unknown) => scope.postMessage({ ok: false, id: job?.id ?? 0, error: errorText(err) }),
  );
};
