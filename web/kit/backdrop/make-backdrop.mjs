// @ts-nocheck -- a developer tool run by hand with Node, outside the front end
// Draws the full-window backdrop picture (1920 x 1080) in the theme's hue and writes it as a
// binary PPM; `cwebp` (Debian package "webp") turns it into web/static/kzv-background.webp:
//   node web/kit/backdrop/make-backdrop.mjs /tmp/backdrop.ppm
//   cwebp -q 90 -m 6 /tmp/backdrop.ppm -o web/static/kzv-background.webp
import { writeFileSync } from 'node:fs';

const W = 1920;
const H = 1080;
const HUE = 259;

function hslToRgb(h, s, l) {
	const a = s * Math.min(l, 1 - l);
	const f = (n) => {
		const k = (n + h / 30) % 12;
		return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
	};
	return [f(0), f(8), f(4)];
}

// Soft glows: centre, radius, colour (hue offset, saturation, lightness) and strength.
const glows = [
	{ x: 0.18, y: 0.22, r: 0.55, c: hslToRgb(HUE, 0.74, 0.55), k: 0.55 },
	{ x: 0.86, y: 0.8, r: 0.6, c: hslToRgb(HUE + 40, 0.6, 0.5), k: 0.45 },
	{ x: 0.62, y: 0.12, r: 0.35, c: hslToRgb(HUE - 25, 0.7, 0.6), k: 0.3 },
	{ x: 0.3, y: 0.95, r: 0.4, c: hslToRgb(HUE + 10, 0.5, 0.35), k: 0.35 }
];
const base0 = hslToRgb(HUE, 0.2, 0.06);
const base1 = hslToRgb(HUE, 0.3, 0.16);

// A fixed seed keeps the picture the same on every run.
let seed = 0x2545f491;
function noise() {
	seed ^= seed << 13;
	seed ^= seed >>> 17;
	seed ^= seed << 5;
	return ((seed >>> 0) / 0xffffffff - 0.5) * 2;
}

const header = Buffer.from(`P6\n${W} ${H}\n255\n`);
const pixels = Buffer.alloc(W * H * 3);
for (let y = 0; y < H; y++) {
	for (let x = 0; x < W; x++) {
		const u = x / W;
		const v = y / H;
		const t = (u * 0.6 + v * 0.4) ** 1.2;
		let rgb = [0, 1, 2].map((i) => base0[i] * (1 - t) + base1[i] * t);
		for (const g of glows) {
			const dx = (u - g.x) * (W / H);
			const dy = v - g.y;
			const d = Math.sqrt(dx * dx + dy * dy) / g.r;
			const w = g.k * Math.exp(-d * d * 2.2);
			rgb = rgb.map((c, i) => c * (1 - w) + g.c[i] * w);
		}
		// Faint diagonal lines and grain, so that large areas do not band.
		const line = Math.sin((x + y) * 0.035) * 0.006;
		const grain = noise() * 0.012;
		const o = (y * W + x) * 3;
		for (let i = 0; i < 3; i++) {
			pixels[o + i] = Math.max(0, Math.min(255, Math.round((rgb[i] + line + grain) * 255)));
		}
	}
}
writeFileSync(process.argv[2] ?? 'backdrop.ppm', Buffer.concat([header, pixels]));
