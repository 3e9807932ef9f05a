// The toasts, bottom centre, drawn above everything else (dialogs included).
import { X } from "lucide-react";
import { useStore } from "../../state/useStore";
import { dismissToast, toasts } from "../../state/toasts";

export function ToastStack() {
  const list = useStore(toasts);
  if (list.length === 0) return null;
  return (
    <div className="toast-stack" role="status">
      {list.map((toast) => (
        <div
          key={toast.id}
          className="toast enter-fade enter-slide"
          data-kind={toast.kind}
          role={toast.kind === "error" ? "alert" : undefined}
        >
          <span className="toast-dot" aria-hidden="true" />
          <span className="toast-text">{toast.text}</span>
          <button
            type="button"
            className="icon-btn toast-dismiss"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={() => dismissToast(toast.id)}
          >
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
