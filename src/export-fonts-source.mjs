// The Tamil faces embedded for PDF export, as Base64 text (the bundle build
// loads WOFF files as Base64).
export { default as tamilRegular } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-400-normal.woff';
export { default as tamilBold } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-700-normal.woff';
