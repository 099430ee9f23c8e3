// The service's identity as this build knows it: the log-in bot, the support account and the site.
export const loginBot = '@korvenal_bot';
export const supportHandle = '@korvenal_support';
export const supportChat = 'https://t.me/korvenal_support';
export const siteName = 'korvenal.app';
export const siteUrl = `https://${siteName}`;
