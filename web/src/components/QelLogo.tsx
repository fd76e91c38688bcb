// The product mark: three filled strokes under two gradients. The same file is the desktop windows' icon; here it
// is carried as a data: image so the page needs no file of its own.
import markSvg from "../assets/qel-mark.svg?raw";
import "./qel-logo.css";

export const qelMarkDataUri = `data:image/svg+xml,${encodeURIComponent(markSvg)}`;

export function QelLogo({ size = 40, className }: { size?: number; className?: string }) {
  return (
    <img
      class={className ? `qel-logo ${className}` : "qel-logo"}
      src={qelMarkDataUri}
      width={size}
      height={size}
      alt=""
      aria-hidden="true"
      draggable={false}
    />
  );
}
