// The shared kit every screen is built from: buttons, fields, cards, headers, pills, the counter
// tile, the dialog frame, the employee picture and the built-in mark.
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useRef,
  type ButtonHTMLAttributes,
  type HTMLAttributes,
  type InputHTMLAttributes,
  type LabelHTMLAttributes,
  type ReactNode,
  type RefObject,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { X } from "lucide-react";
import { cn } from "../lib/cn";

export { cn };

// ---- Controls ---------------------------------------------------------------------------

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

const buttonVariants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-primary-foreground shadow-sm hover:bg-primary-hover",
  secondary: "border border-border bg-surface text-foreground hover:bg-surface-muted",
  ghost: "bg-transparent text-foreground hover:bg-surface-muted",
  danger: "bg-danger text-danger-foreground shadow-sm hover:opacity-90",
};

const buttonSizes: Record<ButtonSize, string> = {
  sm: "h-9 px-3 text-sm gap-1.5",
  md: "h-11 px-4 text-base gap-2",
  lg: "h-14 px-6 text-lg gap-2.5",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", className, title, type, disabled, onClick, "aria-disabled": ariaDisabled, ...rest },
  ref,
) {
  const own = useRef<HTMLButtonElement | null>(null);
  const setRef = useCallback(
    (el: HTMLButtonElement | null) => {
      own.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );
  // A button that turns disabled while it has the focus (the work it started is running) keeps
  // the focus: it is marked disabled and ignores presses until it is enabled again, instead of
  // dropping the keyboard user back to the top of the page.
  const holdsFocus =
    disabled === true && own.current !== null && typeof document !== "undefined" && document.activeElement === own.current;
  const label = rest["aria-label"];
  return (
    <button
      ref={setRef}
      type={type ?? "button"}
      title={title ?? (typeof label === "string" ? label : undefined)}
      disabled={disabled === true && !holdsFocus}
      aria-disabled={holdsFocus ? true : ariaDisabled}
      onClick={holdsFocus ? (e) => e.preventDefault() : onClick}
      className={cn(
        "inline-flex select-none items-center justify-center whitespace-nowrap rounded-md font-medium transition-colors",
        "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
        "disabled:pointer-events-none disabled:opacity-50 aria-disabled:cursor-default aria-disabled:opacity-50",
        buttonVariants[variant] ?? buttonVariants.primary,
        buttonSizes[size] ?? buttonSizes.md,
        className,
      )}
      {...rest}
    />
  );
});
Button.displayName = "Button";

const fieldBase =
  "w-full rounded-md border border-border bg-surface text-base text-foreground placeholder:text-muted-foreground " +
  "focus-visible:outline-2 focus-visible:outline-offset-0 focus-visible:outline-ring " +
  "disabled:cursor-not-allowed disabled:opacity-50";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, ...rest },
  ref,
) {
  return <input ref={ref} className={cn(fieldBase, "h-11 px-3.5", className)} {...rest} />;
});
Input.displayName = "Input";

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, ...rest },
  ref,
) {
  return <select ref={ref} className={cn(fieldBase, "h-11 px-3", className)} {...rest} />;
});
Select.displayName = "Select";

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(
  function Textarea({ className, ...rest }, ref) {
    return <textarea ref={ref} className={cn(fieldBase, "min-h-[88px] px-3.5 py-2.5", className)} {...rest} />;
  },
);
Textarea.displayName = "Textarea";

export function Label({ className, ...rest }: LabelHTMLAttributes<HTMLLabelElement>) {
  return <label className={cn("mb-1.5 block text-sm font-medium text-muted-foreground", className)} {...rest} />;
}

// ---- Containers and headings ------------------------------------------------------------

export function Card({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("rounded-lg border border-border bg-surface shadow-sm", className)} {...rest} />;
}

export function CardHeader({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("p-5 pb-3", className)} {...rest} />;
}

export function CardTitle({ className, ...rest }: HTMLAttributes<HTMLHeadingElement>) {
  return <h3 className={cn("text-lg font-semibold text-foreground", className)} {...rest} />;
}

export function CardContent({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("px-5 pb-5 pt-0", className)} {...rest} />;
}

export interface PageHeaderProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  title: ReactNode;
  subtitle?: ReactNode;
  action?: ReactNode;
}

/**
 * The screen's title with its actions at the right. When the room is too short for both on one
 * line, the actions go under the title instead of over it.
 */
export function PageHeader({ title, subtitle, action, className, ...rest }: PageHeaderProps) {
  return (
    <div className={cn("mb-6 flex flex-wrap items-start justify-between gap-x-4 gap-y-3", className)} {...rest}>
      <div className="min-w-0 max-w-full [overflow-wrap:anywhere]">
        <h1 className="text-2xl font-semibold text-foreground">{title}</h1>
        {subtitle ? <div className="mt-1 text-muted-foreground">{subtitle}</div> : null}
      </div>
      {action ? <div className="ml-auto max-w-full">{action}</div> : null}
    </div>
  );
}

// ---- Pills and tags ---------------------------------------------------------------------

export type BadgeTone = "neutral" | "primary" | "success" | "warning" | "danger";

const badgeTones: Record<string, string> = {
  neutral: "bg-surface-muted text-muted-foreground",
  primary: "bg-primary/10 text-primary",
  success: "bg-success/15 text-success",
  warning: "bg-warning/15 text-warning",
  danger: "bg-danger/15 text-danger",
};

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: BadgeTone | string;
}

export function Badge({ tone = "neutral", className, ...rest }: BadgeProps) {
  return (
    <span
      className={cn(
        "inline-flex items-center rounded-full px-2.5 py-0.5 text-sm font-medium whitespace-nowrap",
        Object.prototype.hasOwnProperty.call(badgeTones, tone) ? badgeTones[tone] : undefined,
        className,
      )}
      {...rest}
    />
  );
}

// ---- Lists and tiles --------------------------------------------------------------------

/** The widest a figure's characters are, in em: digits of the bold face with their spacing. */
const FIGURE_CHAR_EM = 0.7;

/**
 * A large figure (a sum of money, a count) at its full size where its box has the room, and
 * smaller, as small as it must be, where the box is too narrow for its characters: a figure is
 * never cut, and never broken between its digits.
 */
export function FigureText({
  size = "2xl",
  className,
  children,
}: {
  size?: "xl" | "2xl";
  className?: string;
  children: string | number;
}) {
  const chars = Math.max(String(children).length, 1);
  const largest = size === "xl" ? "1.25rem" : "1.5rem";
  return (
    <div className="@container min-w-0">
      <div
        className={cn("whitespace-nowrap font-semibold leading-tight tabular-nums", className)}
        style={{ fontSize: `min(calc(100cqi / ${chars * FIGURE_CHAR_EM}), ${largest})` }}
      >
        {children}
      </div>
    </div>
  );
}

export interface StatTileProps {
  icon: ReactNode;
  label: ReactNode;
  value: string | number;
  /** Classes giving the icon box its background and foreground colours. */
  tone?: string;
  className?: string;
}

export function StatTile({ icon, label, value, tone, className }: StatTileProps) {
  return (
    <Card className={className}>
      <CardContent className="flex items-center gap-4 p-5">
        <div className={cn("flex h-12 w-12 shrink-0 items-center justify-center rounded-lg [&>svg]:h-6 [&>svg]:w-6", tone)}>
          {icon}
        </div>
        <div className="min-w-0 flex-1">
          <FigureText>{value}</FigureText>
          <div className="text-sm text-muted-foreground">{label}</div>
        </div>
      </CardContent>
    </Card>
  );
}

// ---- Dialog frame -----------------------------------------------------------------------

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  /** The dialog's buttons: they stay in view under its body, which scrolls where the room is short. */
  footer?: ReactNode;
  /** While it holds work that a stray press would lose (a drawing), a press beside it does not close it. */
  dirty?: boolean;
  className?: string;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The controls inside `root` that Tab stops at, in order: those that are drawn (a hidden file
 * input, or a control in a closed part, is skipped by Tab, so it can't be the first or last).
 */
export function tabStops(root: HTMLElement): HTMLElement[] {
  const drawn = (el: HTMLElement) => {
    if (getComputedStyle(el).visibility === "hidden") return false;
    for (let at: HTMLElement | null = el; at && at !== root; at = at.parentElement) {
      if (at.hidden || getComputedStyle(at).display === "none") return false;
    }
    return true;
  };
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(drawn);
}

// The dialogs open now, the newest last: only the newest answers Escape and keeps Tab inside.
const openDialogs: object[] = [];
// The opener of a dialog that has just closed while another took the focus from it (a dialog shown
// in place of another): the one taking over gives the focus back there in its turn.
let handedOver: HTMLElement | null = null;

/**
 * What every dialog does while it is open: it takes the focus (`first`, called once it is drawn,
 * names the control; none leaves the focus where a control of the dialog already took it),
 * keeps Tab and Shift+Tab inside `panel`, closes on Escape when it is the newest dialog, and
 * gives the focus back to the control that had it when it closes.
 */
export function useDialogFocus(
  open: boolean,
  panel: RefObject<HTMLElement | null>,
  onClose: () => void,
  first: () => HTMLElement | null | undefined,
): void {
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const firstRef = useRef(first);
  firstRef.current = first;
  const self = useRef({});

  // The control that had the focus before the dialog opened gets it back when it closes. It is
  // read while rendering the opening, before a control inside takes the focus (autoFocus).
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) {
    const active = typeof document === "undefined" ? null : document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }
  wasOpen.current = open;

  useEffect(() => {
    if (!open) return;
    const me = self.current;
    const node = panel.current;
    openDialogs.push(me);
    if (handedOver && !opener.current?.isConnected) opener.current = handedOver;
    handedOver = null;
    // Into the dialog, unless a control in it already took the focus.
    if (panel.current && !panel.current.contains(document.activeElement)) firstRef.current()?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== me) return;
      if (e.key === "Escape") {
        e.preventDefault();
        onCloseRef.current();
        return;
      }
      // Keep Tab and Shift+Tab inside the open dialog.
      if (e.key !== "Tab" || !panel.current) return;
      const items = tabStops(panel.current);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && panel.current.contains(active);
      if (e.shiftKey && (active === first || !inside)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !inside)) {
        e.preventDefault();
        first.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      openDialogs.splice(openDialogs.indexOf(me), 1);
      const back = opener.current;
      // Only when the focus is left nowhere: a dialog that hands over to the next keeps it there.
      const active = document.activeElement;
      const lost = active === null || active === document.body || (node !== null && node.contains(active));
      if (lost) {
        if (back?.isConnected) back.focus();
      } else if (back) {
        handedOver = back;
        setTimeout(() => {
          if (handedOver === back) handedOver = null;
        });
      }
    };
  }, [open, panel]);
}

export function Modal({ open, onClose, title, children, footer, dirty = false, className }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  // Its first control, or the close button when it has none.
  useDialogFocus(open, panel, onClose, () =>
    body.current?.querySelector<HTMLElement>(FOCUSABLE) ?? panel.current?.querySelector<HTMLElement>(FOCUSABLE),
  );

  if (!open) return null;
  return (
    <div
      className="window-layer fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && !dirty) onCloseRef.current();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={cn("flex max-h-full w-full max-w-lg flex-col rounded-lg border border-border bg-surface shadow-lg", className)}
      >
        <div className="flex shrink-0 items-center justify-between border-b border-border px-5 py-4">
          <h2 id={titleId} className="text-lg font-semibold">
            {title}
          </h2>
          <Button variant="ghost" size="sm" aria-label="Close" onClick={() => onCloseRef.current()}>
            <X className="h-5 w-5" aria-hidden="true" />
          </Button>
        </div>
        <div ref={body} className="window-cap-70 min-h-0 overflow-y-auto p-5">{children}</div>
        {footer ? (
          <div className="flex shrink-0 flex-wrap justify-end gap-2 border-t border-border px-5 py-3">{footer}</div>
        ) : null}
      </div>
    </div>
  );
}

// ---- People and marks -------------------------------------------------------------------

export function Avatar({ name, avatar, className }: { name: string; avatar?: string | null; className?: string }) {
  const picture = typeof avatar === "string" && avatar.startsWith("data:image/") ? avatar : "";
  return (
    <span
      className={cn(
        "inline-flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-full bg-primary/10 font-semibold text-primary",
        className,
      )}
    >
      {picture ? (
        <img src={picture} alt={name} className="h-full w-full object-cover" />
      ) : (
        (name ?? "").charAt(0).toUpperCase()
      )}
    </span>
  );
}

export function LogoMark({ className }: { className?: string }) {
  // Six ring segments around the centre, 60 degrees apart: each arc spans 45 degrees, leaving
  // even 15-degree gaps.
  const segments = [0, 60, 120, 180, 240, 300];
  return (
    <svg viewBox="0 0 100 100" aria-hidden="true" className={cn("h-9 w-9", className)}>
      <rect x="4" y="4" width="92" height="92" rx="26" fill="#0C1A2E" />
      {segments.map((deg) => (
        <path
          key={deg}
          transform={`rotate(${deg} 50 50)`}
          fill="#F3F5F9"
          d="M 50 22 A 28 28 0 0 1 69.8 30.2 L 63.4 36.6 A 19 19 0 0 0 50 31 Z"
        />
      ))}
      <circle cx="50" cy="50" r="8.5" fill="#2E6BF0" />
    </svg>
  );
}
