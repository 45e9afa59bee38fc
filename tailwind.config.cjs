// Utility classes are compiled at build time from the web root's markup and
// scripts, so class names built in scripts must be written out whole. The
// files to read are given by tools/build-web.mjs, which knows the generated
// folder to leave out.
module.exports = {
  darkMode: 'class',
  // The custom properties that transforms, rings, shadows and filters read
  // go only to the elements that use them, not to every element.
  experimental: { optimizeUniversalDefaults: true },
  theme: {
    extend: {
      fontFamily: {
        sans: ['Inter', 'system-ui', 'sans-serif'],
        serif: ['Georgia', 'Cambria', 'Merriweather', 'serif'],
      },
    },
  },
};
