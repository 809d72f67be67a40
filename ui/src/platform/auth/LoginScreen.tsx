// The sign-in screen of the main window: password (with a second factor and password recovery),
// a one-time access code sent by e-mail, SMS or WhatsApp, and a QR code confirmed in the phone app.
import type { ReactNode } from "react";
import { WindowControls } from "../appshell/WindowControls";
import { appLogoUrl } from "../ui/logo";
import { startWindowDrag } from "../windowing";
import { AccessCodeTab, ForgotForm, PasswordForm, TwoFactorForm } from "./LoginForms";
import { LoginStage, useStageMotion } from "./LoginStage";
import { QrLoginPanel } from "./QrLoginPanel";
import { useLoginScreen, type LoginState, type Tab } from "./useLoginScreen";

export { channelInfo } from "./LoginForms";
export { LAST_EMAIL_KEY, isValidEmail, onlyDigits } from "./useLoginScreen";

const TABS: Array<[Tab, string]> = [
  ["password", "Senha"],
  ["code", "Código"],
  ["qr", "QR Code"],
];

function MainStep({ s, alert }: { s: LoginState; alert: ReactNode }) {
  let form: ReactNode;
  if (s.tab === "password") form = <PasswordForm s={s} />;
  else if (s.tab === "code") form = <AccessCodeTab s={s} />;
  else form = <QrLoginPanel onApproved={(data) => s.applySession(data, true)} />;
  return (
    <>
      <div className="login__tabs" role="tablist">
        {TABS.map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={s.tab === key}
            className={s.tab === key ? "login__tab is-active" : "login__tab"}
            onClick={() => s.chooseTab(key)}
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

export function LoginScreen() {
  const s = useLoginScreen();
  const stageMoving = useStageMotion();
  const showWinControls = typeof navigator !== "undefined" && !navigator.userAgent.includes("Windows");

  const alert = s.error ? (
    <div className="alert alert--error login__alert" role="alert">
      {s.error}
    </div>
  ) : null;

  let content: ReactNode;
  if (s.step === "2fa") content = <TwoFactorForm s={s} alert={alert} />;
  else if (s.step === "forgot") content = <ForgotForm s={s} alert={alert} />;
  else content = <MainStep s={s} alert={alert} />;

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
