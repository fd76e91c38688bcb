// The product mark: three filled strokes under two gradients, carried as a data: image so the page needs no file.
const markSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 80 80">' +
  "<defs>" +
  '<linearGradient id="a" x1="10" y1="70" x2="70" y2="10" gradientUnits="userSpaceOnUse">' +
  '<stop offset="0" stop-color="#538DFF"/><stop offset="1" stop-color="#71E6FF"/></linearGradient>' +
  '<linearGradient id="b" x1="40" y1="40" x2="72" y2="72" gradientUnits="userSpaceOnUse">' +
  '<stop offset="0" stop-color="#A9EEFF"/><stop offset="1" stop-color="#538DFF"/></linearGradient>' +
  "</defs>" +
  // An open ring, its upper arc and its lower arc, and the tail that crosses out of it.
  '<path fill="url(#a)" d="M38 8a30 30 0 0 1 29.6 25.2 4.6 4.6 0 0 1-9 1.6A21 21 0 0 0 17.8 32a4.6 4.6 0 0 1-8.6-3.2A30 30 0 0 1 38 8z"/>' +
  '<path fill="url(#a)" d="M12.4 40.6a4.6 4.6 0 0 1 4.6 4.5 21 21 0 0 0 26.6 17.4 4.6 4.6 0 0 1 2.5 8.8A30 30 0 0 1 8 45.3a4.6 4.6 0 0 1 4.4-4.7z"/>' +
  '<path fill="url(#b)" d="M45.6 42.4a4.6 4.6 0 0 1 6.5 0l19.5 19.5a4.6 4.6 0 0 1-6.5 6.5L45.6 48.9a4.6 4.6 0 0 1 0-6.5z"/>' +
  "</svg>";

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
