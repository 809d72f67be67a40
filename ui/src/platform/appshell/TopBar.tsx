// The workspace's title bar: brand and tenant, section buttons, API tier, update check, uploads,
// the user menu and the window controls. The whole bar moves the frameless window.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { getApiTierState, subscribeApiTier } from "../api/tiers";
import { useAuth } from "../auth/AuthProvider";
import type { SessionUser } from "../auth/authApi";
import { openSettingsWindow } from "../childwindows/openers";
import { ImageWithFallback } from "../ui/ImageWithFallback";
import { LogoutIcon, RefreshIcon, SettingIcon } from "../ui/icons";
import { appLogoUrl } from "../ui/logo";
import { initialsOf, resolveDashboardUrl } from "../ui/format";
import { startWindowDrag } from "../windowing";
import { SettingsPanel } from "../settings/SettingsPanel";
import { useUpdateCheck } from "../updater";
import { UploadIndicator } from "../uploads/UploadScreens";
import { visibleSections, type SectionKey } from "./sections";
import { WindowControls } from "./WindowControls";

export const MENU_CLOSE_DELAY_MS = 120;

/** name, else first and last name, else username, else "Usuário". */
export function displayNameOf(user: SessionUser | null | undefined): string {
  const u = user ?? {};
  if (typeof u.name === "string" && u.name.trim()) return u.name;
  const parts = [u.first_name, u.last_name].filter((p): p is string => typeof p === "string" && p.trim() !== "");
  if (parts.length) return parts.join(" ");
  if (typeof u.username === "string" && u.username) return u.username;
  return "Usuário";
}

export function ApiTierIndicator() {
  const { tier } = useSyncExternalStore(subscribeApiTier, getApiTierState);
  return (
    <div
      className={`api-tier-indicator api-tier-indicator--${tier}`}
      title="Região do CDN"
      role="status"
      aria-live="polite"
      aria-label={`API ativa no Tier ${tier}`}
    >
      <span className="api-tier-indicator__dot" />
      <span className="api-tier-indicator__text">Tier {tier}</span>
    </div>
  );
}

export interface TopBarProps {
  section: SectionKey;
  onSection: (key: SectionKey) => void;
  videoEnabled: boolean;
}

export function TopBar({ section, onSection, videoEnabled }: TopBarProps) {
  const { session, signOut } = useAuth();
  const updater = useUpdateCheck();
  const [menuOpen, setMenuOpen] = useState(false);
  const [inlineSettings, setInlineSettings] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const user = session?.user;
  const name = displayNameOf(user);
  const avatar = resolveDashboardUrl(typeof user?.avatar_url === "string" ? user.avatar_url : null);
  const initials = initialsOf(name);

  useEffect(
    () => () => {
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    },
    [],
  );

  const openSettings = async () => {
    setMenuOpen(false);
    const opened = await openSettingsWindow();
    if (!opened) setInlineSettings(true);
  };

  return (
    <>
      <header className="topbar" onMouseDown={startWindowDrag}>
        <div className="topbar__brand">
          <img className="topbar__logo" src={appLogoUrl} alt="" />
          <div className="topbar__names">
            <span className="topbar__product">Kestro Uploader</span>
            <span className="topbar__tenant">{session?.tenant?.name ?? ""}</span>
          </div>
        </div>
        <nav className="topbar__nav">
          {visibleSections(videoEnabled).map((s, i) =>
            s === "sep" ? (
              <span key={`sep-${i}`} className="topbar__sep" />
            ) : (
              <button
                key={s.key}
                type="button"
                className={s.key === section ? "topbar__section is-active" : "topbar__section"}
                title={s.label}
                aria-label={s.label}
                onClick={() => onSection(s.key)}
              >
                {s.icon}
              </button>
            ),
          )}
        </nav>
        <div className="topbar__right">
          <ApiTierIndicator />
          <button
            type="button"
            className={updater.checking ? "icon-btn topbar__update is-checking" : "icon-btn topbar__update"}
            title={updater.checking ? "Verificando atualizações…" : "Verificar atualizações"}
            aria-label={updater.checking ? "Verificando atualizações…" : "Verificar atualizações"}
            disabled={updater.checking}
            onClick={() => updater.check(false)}
          >
            <RefreshIcon size={17} />
          </button>
          <UploadIndicator />
          <div className="usermenu">
            <button
              type="button"
              className="usermenu__button"
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              onClick={() => setMenuOpen((v) => !v)}
              onBlur={() => {
                if (closeTimer.current !== null) clearTimeout(closeTimer.current);
                closeTimer.current = setTimeout(() => setMenuOpen(false), MENU_CLOSE_DELAY_MS);
              }}
            >
              {avatar ? (
                <ImageWithFallback
                  className="usermenu__avatar"
                  src={avatar}
                  alt={name}
                  fallback={<span className="usermenu__initials">{initials}</span>}
                />
              ) : (
                <span className="usermenu__avatar usermenu__initials">{initials}</span>
              )}
              <span className="usermenu__name">{name}</span>
            </button>
            {menuOpen && (
              <div className="usermenu__menu" role="menu">
                <div className="usermenu__head">
                  <strong className="usermenu__head-name">{name}</strong>
                  <span className="usermenu__head-email">{typeof user?.email === "string" ? user.email : ""}</span>
                </div>
                <button
                  type="button"
                  role="menuitem"
                  className="usermenu__item"
                  onMouseDown={(e) => {
                    e.preventDefault();
                    void openSettings();
                  }}
                >
                  <SettingIcon size={16} /> Configurações
                </button>
                <button
                  type="button"
                  role="menuitem"
                  className="usermenu__item usermenu__item--danger"
                  onMouseDown={(e) => {
                    e.preventDefault();
                    setMenuOpen(false);
                    signOut();
                  }}
                >
                  <LogoutIcon size={16} /> Sair
                </button>
              </div>
            )}
          </div>
          <WindowControls maximize className="win-ctrl--topbar" />
        </div>
      </header>
      {inlineSettings && (
        <SettingsPanel display="inline" onClose={() => setInlineSettings(false)} onSignOut={signOut} />
      )}
    </>
  );
}
