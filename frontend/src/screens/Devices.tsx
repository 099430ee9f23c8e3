import { Laptop, type LucideIcon, Monitor, Smartphone, Trash } from 'lucide-preact';

import { type Device, type DeviceOs, useStore } from '../store';
import { devicesCount, seenAgo } from '../texts';
import { t } from '../texts/account-texts';
import { Card, Row, ScreenHead } from '../ui';

const systems: Record<DeviceOs, { name: string; icon: LucideIcon }> = {
  windows: { name: 'Windows', icon: Monitor },
  linux: { name: 'Linux', icon: Monitor },
  macos: { name: 'macOS', icon: Laptop },
  ios: { name: 'iOS', icon: Smartphone },
  android: { name: 'Android', icon: Smartphone },
};

// The system's name and when the device was last seen; a service device without that text
// shows only the system.
export function deviceLine(device: Device, now: number): string {
  const system = systems[device.os].name;
  let seen = device.seenText;
  if (device.current) seen = t('this_device');
  else if (!seen && device.seen > 0) seen = seenAgo(device.seen, now);
  return seen ? `${system} · ${seen}` : system;
}

export function Devices() {
  const store = useStore();
  const devices = store.devices.value;
  const now = Date.now();
  return (
    <div class="screen scroll-screen">
      <ScreenHead title={t('devices')} onBack={() => store.go('account')} backLabel={t('back')} />
      <p class="lead">{devicesCount(store.deviceCount.value, store.sub.value.devicesLimit)}</p>
      {devices.length === 0 ? (
        <p class="note">{t(store.devicesKnown.value ? 'devices_empty' : 'devices_unknown')}</p>
      ) : (
        <Card>
          {devices.map((device) => (
            <Row
              key={device.hwid}
              icon={systems[device.os].icon}
              title={device.model}
              sub={deviceLine(device, now)}
              trailing={device.current ? undefined : <RemoveButton onPress={() => store.removeDevice(device.hwid)} />}
            />
          ))}
        </Card>
      )}
    </div>
  );
}

// A bin icon button, labelled for screen readers. No native tooltip: the row under the pointer
// changes with a press, and such a tooltip would stay behind.
export function RemoveButton({ onPress }: { onPress: () => void }) {
  return (
    <button type="button" class="icon-button" aria-label={t('remove')} onClick={onPress}>
      <Trash size={18} aria-hidden="true" />
    </button>
  );
}
