/** Classes of the focus ring that the kit's controls declare (see the theme's `focus-ring`). */
export const focusRing = 'focus-ring';
