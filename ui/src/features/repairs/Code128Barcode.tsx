// A Code 128 B barcode drawn as an SVG: a white quiet zone on each side and one black
// rectangle per run of bar modules, stretched to the given size with crisp edges.
import { QUIET, barRuns, code128Pattern, code128Values } from "./barcode";

export interface Code128BarcodeProps {
  value: string;
  height?: number;
  /** Width of one module in pixels. */
  moduleWidth?: number;
  quiet?: number;
  className?: string;
}

export function Code128Barcode({ value, height = 44, moduleWidth = 1.6, quiet = QUIET, className }: Code128BarcodeProps) {
  const pattern = code128Pattern(code128Values(value));
  const total = pattern.length + 2 * quiet;
  return (
    <svg
      className={className}
      width={total * moduleWidth}
      height={height}
      viewBox={`0 0 ${total} ${height}`}
      preserveAspectRatio="none"
      shapeRendering="crispEdges"
      role="img"
      aria-label={`Barcode ${value}`}
      data-modules={total}
    >
      <rect x={0} y={0} width={total} height={height} fill="#fff" />
      {barRuns(pattern).map(([start, len]) => (
        <rect key={start} x={quiet + start} y={0} width={len} height={height} fill="#000" />
      ))}
    </svg>
  );
}
