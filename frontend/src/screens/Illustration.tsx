import logo from '../assets/logo.png';

type Props = { height: number; rings: number; step: [number, number]; logoWidth: number };

// Concentric ellipses around the logo; the two innermost rings are drawn in the accent colour.
export function Illustration({ height, rings, step, logoWidth }: Props) {
  return (
    <div class="illustration" style={{ height: `${height}px` }} aria-hidden="true">
      <svg viewBox="0 0 320 220" preserveAspectRatio="xMidYMid meet">
        {Array.from({ length: rings }, (_, i) => (
          <ellipse
            key={i}
            cx="160"
            cy="110"
            rx={150 - step[0] * i}
            ry={100 - step[1] * i}
            class={i >= rings - 2 ? 'inner' : undefined}
          />
        ))}
      </svg>
      <img src={logo} width={logoWidth} height={(logoWidth * 2) / 3} alt="" draggable={false} />
    </div>
  );
}
