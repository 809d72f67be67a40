// State and actions of the sign-in screen: which tab and step shows, the fields, and the calls
// behind each form (password with second factor and recovery, access code, QR).
import { useEffect, useRef, useState, type FormEvent } from "react";
import { ApiError } from "../api/errors";
import { requestLoginCode, verifyLoginCode, type LoginCodeOption } from "./authApi";
import { useAuth } from "./AuthProvider";

export type Tab = "password" | "code" | "qr";
export type Step = "main" | "2fa" | "forgot";
export type CodeStep = "request" | "channel" | "verify";

export const LAST_EMAIL_KEY = "uploader.lastEmail";

function readLastEmail(): string {
  try {
    return window.localStorage.getItem(LAST_EMAIL_KEY) ?? "";
  } catch {
    return "";
  }
}

function storeLastEmail(email: string): void {
  try {
    window.localStorage.setItem(LAST_EMAIL_KEY, email);
  } catch {
    // the field simply starts empty next time
  }
}

const messageOf = (err: unknown, fallback: string) => (err instanceof ApiError ? err.message : fallback);

/** One "@" between two parts without blanks, the second holding a "." with a character on each side. */
export function isValidEmail(value: string): boolean {
  const at = value.indexOf("@");
  if (at <= 0 || at !== value.lastIndexOf("@") || /\s/.test(value)) return false;
  const domain = value.slice(at + 1);
  for (let i = 1; i < domain.length - 1; i++) if (domain[i] === ".") return true;
  return false;
}

export const onlyDigits = (value: string, max: number) => value.replace(/\D/g, "").slice(0, max);

export function useLoginScreen() {
  const { signIn, verify2fa, forgotPassword, applySession } = useAuth();
  const [tab, setTab] = useState<Tab>("password");
  const [step, setStep] = useState<Step>("main");
  const [error, setError] = useState<string | null>(null);
  const [email, setEmail] = useState(readLastEmail);
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [keep, setKeep] = useState(true);
  const [busy, setBusy] = useState(false);
  const [tempToken, setTempToken] = useState("");
  const [code2fa, setCode2fa] = useState("");
  const [resetEmail, setResetEmail] = useState("");
  const [resetResult, setResetResult] = useState<string | null>(null);
  // access code
  const [codeStep, setCodeStep] = useState<CodeStep>("request");
  const [codeEmail, setCodeEmail] = useState("");
  const [confirmedEmail, setConfirmedEmail] = useState("");
  const [channel, setChannel] = useState("email");
  const [maskedTarget, setMaskedTarget] = useState<string | undefined>(undefined);
  const [channelOptions, setChannelOptions] = useState<LoginCodeOption[]>([]);
  const [accessCode, setAccessCode] = useState("");

  const emailRef = useRef<HTMLInputElement>(null);

  // the e-mail field takes the focus again once the window has settled on its size, unless the
  // user is already in another field by then: a late refocus would send the rest of what they
  // type (a password) into the e-mail field
  useEffect(() => {
    if (tab !== "password" || step !== "main") return;
    const focus = () => {
      const email = emailRef.current;
      if (!email) return;
      const active = email.ownerDocument.activeElement;
      if (active && active !== email && active.matches("input, textarea, select")) return;
      email.focus();
    };
    const frame = requestAnimationFrame(focus);
    const timer = setTimeout(focus, 1200);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [tab, step]);

  const chooseTab = (t: Tab) => {
    setError(null);
    if (t === "code") setCodeStep("request");
    setTab(t);
  };

  const backToMain = () => {
    setStep("main");
    setError(null);
    setCode2fa("");
    setTempToken("");
    setResetResult(null);
  };

  const openForgot = () => {
    setError(null);
    setResetResult(null);
    setResetEmail(email.trim());
    setStep("forgot");
  };

  /** Runs one call of a form: refuses while another runs, clears the alert, shows a failure's text. */
  async function run(fallback: string, body: () => Promise<void>) {
    setError(null);
    setBusy(true);
    try {
      await body();
    } catch (err) {
      setError(messageOf(err, fallback));
    } finally {
      setBusy(false);
    }
  }

  async function submitPassword(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const user = email.trim();
    await run("Não foi possível entrar.", async () => {
      const r = await signIn(user, password, undefined, keep);
      storeLastEmail(user);
      if (r) {
        setTempToken(r.tempToken);
        setCode2fa("");
        setStep("2fa");
      }
    });
  }

  async function submit2fa(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    if (code2fa.length < 6) {
      setError("Digite o código de 6 dígitos do seu app autenticador.");
      return;
    }
    await run("Código inválido.", () => verify2fa(tempToken, code2fa, keep));
  }

  async function submitForgot(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const target = resetEmail.trim();
    if (!target) {
      setError("Informe o e-mail da sua conta.");
      return;
    }
    await run("Não foi possível enviar o e-mail.", async () => setResetResult(await forgotPassword(target)));
  }

  async function submitCodeRequest(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const typed = codeEmail.trim();
    if (!isValidEmail(typed)) {
      setError("Informe um e-mail válido.");
      return;
    }
    await run("Falha ao solicitar código.", async () => {
      const r = await requestLoginCode(typed);
      setConfirmedEmail(r.email || typed);
      if (r.needsChannelSelection && Array.isArray(r.options) && r.options.length > 0) {
        setChannelOptions(r.options);
        setCodeStep("channel");
      } else {
        setChannel(r.channel || "email");
        setMaskedTarget(r.maskedTarget);
        setAccessCode("");
        setCodeStep("verify");
      }
    });
  }

  async function chooseChannel(type: string) {
    if (busy) return;
    await run("Falha ao enviar código.", async () => {
      const r = await requestLoginCode(codeEmail.trim(), type);
      setConfirmedEmail((prev) => r.email || prev);
      setChannel(type);
      setMaskedTarget(r.maskedTarget);
      setAccessCode("");
      setCodeStep("verify");
    });
  }

  async function submitAccessCode(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    if (accessCode.length !== 9) {
      setError("Digite o código de 9 dígitos.");
      return;
    }
    await run("Código inválido.", async () => {
      const data = await verifyLoginCode(confirmedEmail, accessCode);
      await applySession(data, keep);
    });
  }

  async function resendCode() {
    if (busy) return;
    await run("Falha ao reenviar.", async () => {
      await requestLoginCode(codeEmail.trim(), channel);
      setAccessCode("");
    });
  }

  return {
    tab,
    step,
    error,
    busy,
    keep,
    setKeep,
    email,
    setEmail,
    emailRef,
    password,
    setPassword,
    showPassword,
    setShowPassword,
    code2fa,
    setCode2fa,
    resetEmail,
    setResetEmail,
    resetResult,
    codeStep,
    setCodeStep,
    codeEmail,
    setCodeEmail,
    channel,
    maskedTarget,
    channelOptions,
    accessCode,
    setAccessCode,
    chooseTab,
    backToMain,
    openForgot,
    submitPassword,
    submit2fa,
    submitForgot,
    submitCodeRequest,
    chooseChannel,
    submitAccessCode,
    resendCode,
    applySession,
  };
}

export type LoginState = ReturnType<typeof useLoginScreen>;
