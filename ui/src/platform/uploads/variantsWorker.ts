// The variants worker: makes the JPEG variants of each posted photo and answers exactly once.
import { answerVariantJob, replyTransfers, type VariantJob, type VariantReply } from "./variantJobs";

interface WorkerScope {
  onmessage: ((event: MessageEvent<VariantJob>) => void) | null;
  postMessage(message: VariantReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  void answerVariantJob(event.data).then((reply) => scope.postMessage(reply, replyTransfers(reply)));
};
