// Utility classes are compiled at build time from the web root's markup and
// scripts, so class names built in scripts must be written out whole.
module.exports = {
  darkMode: 'class',
  content: ['./src/**/*.html', './src/**/*.js', './src/**/*.mjs', '!./src/vendor/**'],
  theme: {
    extend: {
      fontFamily: {
        sans: ['Inter', 'system-ui', 'sans-serif'],
        serif: ['Georgia', 'Cambria', 'Merriweather', 'serif'],
      },
    },
  },
};
