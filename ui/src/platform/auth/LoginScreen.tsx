// The sign-in screen of the main window: password (with a second factor and password recovery),
// a one-time access code sent by e-mail, SMS or WhatsApp, and a QR code confirmed in the phone app.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { ApiError } from "../api/errors";
import { WindowControls } from "../appshell/WindowControls";
import {
  ArrowLeftIcon,
  ChatIcon,
  CheckSquareIcon,
  EmailIcon,
  HideIcon,
  LockIcon,
  ShieldDoneIcon,
  ShowIcon,
  UserIcon,
  WhatsappIcon,
} from "../ui/icons";
import { appLogoUrl } from "../ui/logo";
import { startWindowDrag } from "../windowing";
import { requestLoginCode, verifyLoginCode, type LoginCodeOption } from "./authApi";
import { useAuth } from "./AuthProvider";
import { LoginStage, useStageMotion } from "./LoginStage";
import { QrLoginPanel } from "./QrLoginPanel";

type Tab = "password" | "code" | "qr";
type Step = "main" | "2fa" | "forgot";
type CodeStep = "request" | "channel" | "verify";

export const LAST_EMAIL_KEY = "uploader.lastEmail";
const EMAIL_PLACEHOLDER = "voce@estudio.com.br";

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

interface ChannelInfo {
  label: string;
  icon: ReactNode;
}

export function channelInfo(type: string): ChannelInfo {
  switch (type) {
    case "email":
      return { label: "E-mail", icon: <EmailIcon size={18} /> };
    case "sms":
      return { label: "SMS", icon: <ChatIcon size={18} /> };
    case "whatsapp":
      return { label: "WhatsApp", icon: <WhatsappIcon size={18} /> };
    default:
      return { label: type, icon: <EmailIcon size={18} /> };
  }
}

function Spinner() {
  return <span className="spinner spinner--xs" aria-hidden="true" />;
}

export function LoginScreen() {
  const { signIn, verify2fa, forgotPassword, applySession } = useAuth();
  const stageMoving = useStageMotion();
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
  const showWinControls = typeof navigator !== "undefined" && !navigator.userAgent.includes("Windows");

  // the e-mail field takes the focus again once the window has settled on its size
  useEffect(() => {
    if (tab !== "password" || step !== "main") return;
    const focus = () => emailRef.current?.focus();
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

  async function submitPassword(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    setError(null);
    setBusy(true);
    const user = email.trim();
    try {
      const r = await signIn(user, password, undefined, keep);
      storeLastEmail(user);
      if (r) {
        setTempToken(r.tempToken);
        setCode2fa("");
        setStep("2fa");
      }
    } catch (err) {
      setError(messageOf(err, "Não foi possível entrar."));
    } finally {
      setBusy(false);
    }
  }

  async function submit2fa(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    if (code2fa.length < 6) {
      setError("Digite o código de 6 dígitos do seu app autenticador.");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      await verify2fa(tempToken, code2fa, keep);
    } catch (err) {
      setError(messageOf(err, "Código inválido."));
    } finally {
      setBusy(false);
    }
  }

  async function submitForgot(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const target = resetEmail.trim();
    if (!target) {
      setError("Informe o e-mail da sua conta.");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      setResetResult(await forgotPassword(target));
    } catch (err) {
      setError(messageOf(err, "Não foi possível enviar o e-mail."));
    } finally {
      setBusy(false);
    }
  }

  async function submitCodeRequest(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const typed = codeEmail.trim();
    if (!isValidEmail(typed)) {
      setError("Informe um e-mail válido.");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const r = await requestLoginCode(typed);
      if (r.needsChannelSelection && Array.isArray(r.options) && r.options.length > 0) {
        setConfirmedEmail(r.email || typed);
        setChannelOptions(r.options);
        setCodeStep("channel");
      } else {
        setConfirmedEmail(r.email || typed);
        setChannel(r.channel || "email");
        setMaskedTarget(r.maskedTarget);
        setAccessCode("");
        setCodeStep("verify");
      }
    } catch (err) {
      setError(messageOf(err, "Falha ao solicitar código."));
    } finally {
      setBusy(false);
    }
  }

  async function chooseChannel(type: string) {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      const r = await requestLoginCode(codeEmail.trim(), type);
      setConfirmedEmail((prev) => r.email || prev);
      setChannel(type);
      setMaskedTarget(r.maskedTarget);
      setAccessCode("");
      setCodeStep("verify");
    } catch (err) {
      setError(messageOf(err, "Falha ao enviar código."));
    } finally {
      setBusy(false);
    }
  }

  async function submitAccessCode(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    if (accessCode.length !== 9) {
      setError("Digite o código de 9 dígitos.");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const data = await verifyLoginCode(confirmedEmail, accessCode);
      await applySession(data, keep);
    } catch (err) {
      setError(messageOf(err, "Código inválido."));
    } finally {
      setBusy(false);
    }
  }

  async function resendCode() {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      await requestLoginCode(codeEmail.trim(), channel);
      setAccessCode("");
    } catch (err) {
      setError(messageOf(err, "Falha ao reenviar."));
    } finally {
      setBusy(false);
    }
  }

  const alert = error ? (
    <div className="alert alert--error login__alert" role="alert">
      {error}
    </div>
  ) : null;

  let content: ReactNode;
  if (step === "2fa") {
    content = (
      <form className="login__form" onSubmit={submit2fa} noValidate>
        <button type="button" className="link-btn login__back" onClick={backToMain}>
          <ArrowLeftIcon size={14} /> Voltar
        </button>
        <div className="login__step-icon">
          <ShieldDoneIcon size={30} />
        </div>
        <h2 className="login__step-title">Verificação em duas etapas</h2>
        <p className="login__hint">
          Digite o código de 6 dígitos gerado pelo seu app autenticador (Google Authenticator, Authy, etc.).
        </p>
        {alert}
        <label className="login__field">
          <span className="login__label">Código de autenticação</span>
          <input
            className="input login__code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="000000"
            value={code2fa}
            autoFocus
            onChange={(e) => setCode2fa(onlyDigits(e.target.value, 6))}
          />
        </label>
        <button type="submit" className="btn btn--primary btn--block" disabled={busy || code2fa.length < 6}>
          {busy ? <Spinner /> : "Verificar e entrar"}
        </button>
        <p className="login__foot-note">Perdeu o acesso ao app autenticador? Contate o administrador.</p>
      </form>
    );
  } else if (step === "forgot") {
    content =
      resetResult !== null ? (
        <div className="login__form login__done">
          <div className="login__step-icon login__step-icon--ok">
            <CheckSquareIcon size={30} />
          </div>
          <h2 className="login__step-title">Verifique seu e-mail</h2>
          <p className="login__hint">{resetResult}</p>
          <button type="button" className="btn btn--primary btn--block" onClick={backToMain}>
            Voltar ao login
          </button>
        </div>
      ) : (
        <form className="login__form" onSubmit={submitForgot} noValidate>
          <button type="button" className="link-btn login__back" onClick={backToMain}>
            <ArrowLeftIcon size={14} /> Voltar ao login
          </button>
          <div className="login__step-icon">
            <LockIcon size={30} />
          </div>
          <h2 className="login__step-title">Recuperar senha</h2>
          <p className="login__hint">
            Informe o e-mail da sua conta e enviaremos as instruções para redefinir sua senha.
          </p>
          {alert}
          <label className="login__field">
            <span className="login__label">E-mail</span>
            <input
              className="input"
              type="email"
              required
              autoFocus
              placeholder={EMAIL_PLACEHOLDER}
              value={resetEmail}
              onChange={(e) => setResetEmail(e.target.value)}
            />
          </label>
          <button type="submit" className="btn btn--primary btn--block" disabled={busy}>
            {busy ? <Spinner /> : "Enviar instruções"}
          </button>
        </form>
      );
  } else {
    let form: ReactNode;
    if (tab === "password") {
      form = (
        <form className="login__form" onSubmit={submitPassword}>
          <label className="login__field">
            <span className="login__label">E-mail</span>
            <span className="login__input-wrap">
              <UserIcon size={17} className="login__input-icon" />
              <input
                ref={emailRef}
                className="input login__input"
                type="text"
                autoComplete="username"
                placeholder={EMAIL_PLACEHOLDER}
                required
                autoFocus
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </span>
          </label>
          <label className="login__field">
            <span className="login__label">Senha</span>
            <span className="login__input-wrap">
              <LockIcon size={17} className="login__input-icon" />
              <input
                className="input login__input"
                type={showPassword ? "text" : "password"}
                autoComplete="current-password"
                placeholder="••••••••"
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <button
                type="button"
                className="login__eye"
                tabIndex={-1}
                aria-label={showPassword ? "Ocultar senha" : "Mostrar senha"}
                title={showPassword ? "Ocultar senha" : "Mostrar senha"}
                onClick={() => setShowPassword((v) => !v)}
              >
                {showPassword ? <HideIcon size={17} /> : <ShowIcon size={17} />}
              </button>
            </span>
          </label>
          <div className="login__row">
            <label className="login__keep">
              <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} /> Manter conectado
            </label>
            <button
              type="button"
              className="link-btn"
              onClick={() => {
                setError(null);
                setResetResult(null);
                setResetEmail(email.trim());
                setStep("forgot");
              }}
            >
              Esqueci a senha
            </button>
          </div>
          <button type="submit" className="btn btn--primary btn--block" disabled={busy}>
            {busy ? <Spinner /> : "Entrar"}
          </button>
        </form>
      );
    } else if (tab === "code") {
      if (codeStep === "request") {
        form = (
          <form className="login__form" onSubmit={submitCodeRequest} noValidate>
            <label className="login__field">
              <span className="login__label">E-mail</span>
              <span className="login__input-wrap">
                <EmailIcon size={17} className="login__input-icon" />
                <input
                  className="input login__input"
                  type="email"
                  required
                  autoFocus
                  placeholder={EMAIL_PLACEHOLDER}
                  value={codeEmail}
                  onChange={(e) => setCodeEmail(e.target.value)}
                />
              </span>
            </label>
            <button type="submit" className="btn btn--primary btn--block" disabled={busy}>
              {busy ? <Spinner /> : "Continuar"}
            </button>
            <p className="login__hint">Enviaremos um código de acesso de 9 dígitos.</p>
          </form>
        );
      } else if (codeStep === "channel") {
        form = (
          <div className="login__form">
            <p className="login__hint">Como deseja receber o código?</p>
            <div className="login__channels">
              {channelOptions.map((o) => {
                const info = channelInfo(o.type);
                return (
                  <button
                    key={o.type}
                    type="button"
                    className="channel-option"
                    disabled={busy}
                    onClick={() => void chooseChannel(o.type)}
                  >
                    <span className="channel-option__icon">{info.icon}</span>
                    <span className="channel-option__label">{info.label}</span>
                    {o.masked && <span className="channel-option__masked">{o.masked}</span>}
                  </button>
                );
              })}
            </div>
            <button type="button" className="link-btn login__back" onClick={() => setCodeStep("request")}>
              <ArrowLeftIcon size={14} /> Voltar
            </button>
          </div>
        );
      } else {
        form = (
          <form className="login__form" onSubmit={submitAccessCode} noValidate>
            <label className="login__field">
              <span className="login__label">Código de acesso</span>
              <input
                className="input login__code"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="000000000"
                autoFocus
                value={accessCode}
                onChange={(e) => setAccessCode(onlyDigits(e.target.value, 9))}
              />
            </label>
            <p className="login__hint">
              Enviado por {channelInfo(channel).label}
              {maskedTarget ? ` (${maskedTarget})` : ""}. Válido por 10 minutos.
            </p>
            <button type="submit" className="btn btn--primary btn--block" disabled={busy}>
              {busy ? <Spinner /> : "Entrar"}
            </button>
            <div className="login__row">
              <button type="button" className="link-btn" onClick={() => setCodeStep("request")}>
                <ArrowLeftIcon size={14} /> Trocar e-mail
              </button>
              <button type="button" className="link-btn" disabled={busy} onClick={() => void resendCode()}>
                Reenviar código
              </button>
            </div>
          </form>
        );
      }
    } else {
      form = <QrLoginPanel onApproved={(data) => applySession(data, true)} />;
    }
    content = (
      <>
        <div className="login__tabs" role="tablist">
          {(
            [
              ["password", "Senha"],
              ["code", "Código"],
              ["qr", "QR Code"],
            ] as Array<[Tab, string]>
          ).map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={tab === key}
              className={tab === key ? "login__tab is-active" : "login__tab"}
              onClick={() => chooseTab(key)}
            >
              {label}
            </button>
          ))}
        </div>
        {alert}
        {form}
      </>
    );
  }

  return (
    <div className={stageMoving ? "login" : "login is-still"}>
      <div className="login__drag" onMouseDown={startWindowDrag} />
      {showWinControls && <WindowControls className="login__winctrl" />}
      <LoginStage />
      <div className="login__center">
        <div className="login__brand">
          <img className="login__logo" src={appLogoUrl} alt="" />
          <h1 className="login__title">Kestro Uploader</h1>
          <p className="login__tagline">Envio de galerias · Kestro Lumivarda</p>
        </div>
        <div className="login__card">{content}</div>
        <p className="login__footer">Kestro Lumivarda</p>
      </div>
    </div>
  );
}
