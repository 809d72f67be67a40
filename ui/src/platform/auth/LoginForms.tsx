// The forms of the sign-in card, one per tab and step; the state behind them is `useLoginScreen`.
import type { ReactNode } from "react";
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
import { onlyDigits, type LoginState } from "./useLoginScreen";

const EMAIL_PLACEHOLDER = "voce@estudio.com.br";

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

interface FormProps {
  s: LoginState;
  alert: ReactNode;
}

export function TwoFactorForm({ s, alert }: FormProps) {
  return (
    <form className="login__form" onSubmit={s.submit2fa} noValidate>
      <button type="button" className="link-btn login__back" onClick={s.backToMain}>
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
          value={s.code2fa}
          autoFocus
          onChange={(e) => s.setCode2fa(onlyDigits(e.target.value, 6))}
        />
      </label>
      <button type="submit" className="btn btn--primary btn--block" disabled={s.busy || s.code2fa.length < 6}>
        {s.busy ? <Spinner /> : "Verificar e entrar"}
      </button>
      <p className="login__foot-note">Perdeu o acesso ao app autenticador? Contate o administrador.</p>
    </form>
  );
}

export function ForgotForm({ s, alert }: FormProps) {
  if (s.resetResult !== null) {
    return (
      <div className="login__form login__done">
        <div className="login__step-icon login__step-icon--ok">
          <CheckSquareIcon size={30} />
        </div>
        <h2 className="login__step-title">Verifique seu e-mail</h2>
        <p className="login__hint">{s.resetResult}</p>
        <button type="button" className="btn btn--primary btn--block" onClick={s.backToMain}>
          Voltar ao login
        </button>
      </div>
    );
  }
  return (
    <form className="login__form" onSubmit={s.submitForgot} noValidate>
      <button type="button" className="link-btn login__back" onClick={s.backToMain}>
        <ArrowLeftIcon size={14} /> Voltar ao login
      </button>
      <div className="login__step-icon">
        <LockIcon size={30} />
      </div>
      <h2 className="login__step-title">Recuperar senha</h2>
      <p className="login__hint">Informe o e-mail da sua conta e enviaremos as instruções para redefinir sua senha.</p>
      {alert}
      <label className="login__field">
        <span className="login__label">E-mail</span>
        <input
          className="input"
          type="email"
          required
          autoFocus
          placeholder={EMAIL_PLACEHOLDER}
          value={s.resetEmail}
          onChange={(e) => s.setResetEmail(e.target.value)}
        />
      </label>
      <button type="submit" className="btn btn--primary btn--block" disabled={s.busy}>
        {s.busy ? <Spinner /> : "Enviar instruções"}
      </button>
    </form>
  );
}

export function PasswordForm({ s }: { s: LoginState }) {
  const toggleLabel = s.showPassword ? "Ocultar senha" : "Mostrar senha";
  return (
    <form className="login__form" onSubmit={s.submitPassword}>
      <label className="login__field">
        <span className="login__label">E-mail</span>
        <span className="login__input-wrap">
          <UserIcon size={17} className="login__input-icon" />
          <input
            ref={s.emailRef}
            className="input login__input"
            type="text"
            autoComplete="username"
            placeholder={EMAIL_PLACEHOLDER}
            required
            autoFocus
            value={s.email}
            onChange={(e) => s.setEmail(e.target.value)}
          />
        </span>
      </label>
      <label className="login__field">
        <span className="login__label">Senha</span>
        <span className="login__input-wrap">
          <LockIcon size={17} className="login__input-icon" />
          <input
            className="input login__input"
            type={s.showPassword ? "text" : "password"}
            autoComplete="current-password"
            placeholder="••••••••"
            required
            value={s.password}
            onChange={(e) => s.setPassword(e.target.value)}
          />
          <button
            type="button"
            className="login__eye"
            tabIndex={-1}
            aria-label={toggleLabel}
            title={toggleLabel}
            onClick={() => s.setShowPassword((v) => !v)}
          >
            {s.showPassword ? <HideIcon size={17} /> : <ShowIcon size={17} />}
          </button>
        </span>
      </label>
      <div className="login__row">
        <label className="login__keep">
          <input type="checkbox" checked={s.keep} onChange={(e) => s.setKeep(e.target.checked)} /> Manter conectado
        </label>
        <button type="button" className="link-btn" onClick={s.openForgot}>
          Esqueci a senha
        </button>
      </div>
      <button type="submit" className="btn btn--primary btn--block" disabled={s.busy}>
        {s.busy ? <Spinner /> : "Entrar"}
      </button>
    </form>
  );
}

function CodeRequestForm({ s }: { s: LoginState }) {
  return (
    <form className="login__form" onSubmit={s.submitCodeRequest} noValidate>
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
            value={s.codeEmail}
            onChange={(e) => s.setCodeEmail(e.target.value)}
          />
        </span>
      </label>
      <button type="submit" className="btn btn--primary btn--block" disabled={s.busy}>
        {s.busy ? <Spinner /> : "Continuar"}
      </button>
      <p className="login__hint">Enviaremos um código de acesso de 9 dígitos.</p>
    </form>
  );
}

function ChannelChoice({ s }: { s: LoginState }) {
  return (
    <div className="login__form">
      <p className="login__hint">Como deseja receber o código?</p>
      <div className="login__channels">
        {s.channelOptions.map((o) => {
          const info = channelInfo(o.type);
          return (
            <button
              key={o.type}
              type="button"
              className="channel-option"
              disabled={s.busy}
              onClick={() => void s.chooseChannel(o.type)}
            >
              <span className="channel-option__icon">{info.icon}</span>
              <span className="channel-option__label">{info.label}</span>
              {o.masked && <span className="channel-option__masked">{o.masked}</span>}
            </button>
          );
        })}
      </div>
      <button type="button" className="link-btn login__back" onClick={() => s.setCodeStep("request")}>
        <ArrowLeftIcon size={14} /> Voltar
      </button>
    </div>
  );
}

function AccessCodeForm({ s }: { s: LoginState }) {
  return (
    <form className="login__form" onSubmit={s.submitAccessCode} noValidate>
      <label className="login__field">
        <span className="login__label">Código de acesso</span>
        <input
          className="input login__code"
          inputMode="numeric"
          autoComplete="one-time-code"
          placeholder="000000000"
          autoFocus
          value={s.accessCode}
          onChange={(e) => s.setAccessCode(onlyDigits(e.target.value, 9))}
        />
      </label>
      <p className="login__hint">
        Enviado por {channelInfo(s.channel).label}
        {s.maskedTarget ? ` (${s.maskedTarget})` : ""}. Válido por 10 minutos.
      </p>
      <button type="submit" className="btn btn--primary btn--block" disabled={s.busy}>
        {s.busy ? <Spinner /> : "Entrar"}
      </button>
      <div className="login__row">
        <button type="button" className="link-btn" onClick={() => s.setCodeStep("request")}>
          <ArrowLeftIcon size={14} /> Trocar e-mail
        </button>
        <button type="button" className="link-btn" disabled={s.busy} onClick={() => void s.resendCode()}>
          Reenviar código
        </button>
      </div>
    </form>
  );
}

/** The access-code tab: e-mail, then (when the account has several) the channel, then the code. */
export function AccessCodeTab({ s }: { s: LoginState }) {
  if (s.codeStep === "request") return <CodeRequestForm s={s} />;
  if (s.codeStep === "channel") return <ChannelChoice s={s} />;
  return <AccessCodeForm s={s} />;
}
