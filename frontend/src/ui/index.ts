// The shared pieces the screens are built of: presentational, driven by props alone.
export { Banner, NavBar, StatusLine, UpdateBar, type Tab } from './bars';
export { Button, Chip, Pill, Segmented, Spinner, Switch } from './controls';
export { Flag, flagBox } from './Flag';
export { FLAG_CODES, flagUrl } from './flags';
export { CLOCK_TICK_MS, useClock } from './clock';
export { Card, Group, Row, ScreenHead } from './layout';
export { type ConnectionLook, PowerButton } from './PowerButton';
