// Deployment values, fixed when the page is built (see vite.config.ts).
declare const __MORVANE_API_BASE_URL__: string;
declare const __MORVANE_SITE_URL__: string;
declare const __MORVANE_FORUM_URL__: string;

// The shard API server's base address; ends with "/", request paths are appended as text.
export const apiBaseUrl: string = __MORVANE_API_BASE_URL__;

const withoutTrailingSlash = (address: string) => address.replace(/\/+$/, '');

// Host addresses without a trailing "/", so that paths can be appended.
export const siteUrl: string = withoutTrailingSlash(__MORVANE_SITE_URL__);
export const forumUrl: string = withoutTrailingSlash(__MORVANE_FORUM_URL__);
