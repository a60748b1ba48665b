// The editions this page build accepts.
export const SUPPORTED_EDITIONS = Object.freeze(['ondo', 'vey', 'lurn', 'web']);
