// Renders every scene description in tests/parity/scenes/ with three.js r182 in headless Chromium and writes
// tests/parity/references/<scene>.png (RGB, top row first) and tests/parity/references/frame-times.json.
//
//   node tests/parity/make-references.mjs [--frames N] [--scene NAME ...] [--times-only]
//
// --times-only measures the frame times without rewriting the pictures (to compare with the native renderer on
// the same machine in one run). scripts/make-references.sh installs what this needs and runs it.
//
// Needs /usr/bin/chromium (Debian's package) and playwright-core in third_party_npm/node_modules; never downloads
// a browser. The page and three.js are served from 127.0.0.1 only; Chromium runs with a fresh profile and without
// background networking, so it makes no outside connections.

import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const root = path.resolve( here, '..', '..' );
const npmRoot = path.join( root, 'third_party_npm' );
const threeDir = path.join( npmRoot, 'node_modules', 'three' );
const scenesDir = path.join( here, 'scenes' );
const referencesDir = path.join( here, 'references' );
const chromiumPath = '/usr/bin/chromium';

// playwright-core adds --headless, and launchPersistentContext gives Chromium the fresh profile folder made below
// as its --user-data-dir. WebGL 2 comes from ANGLE on SwiftShader. Checked with Chromium 156 on Debian 12: these
// flags give "WebGL 2.0 (OpenGL ES 3.0 Chromium)" on "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device
// (Subzero)))" with EXT_color_buffer_float; so do --use-angle=swiftshader-webgl, and --disable-gpu alone (this
// build falls back to SwiftShader even without --enable-unsafe-swiftshader).
const chromiumFlags = [
	'--no-sandbox', '--disable-gpu', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
	'--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update',
	'--disable-sync',
];

function parseArguments( argv ) {

	const options = { frames: 30, scenes: [], timesOnly: false };
	for ( let i = 0; i < argv.length; i ++ ) {

		const a = argv[ i ];
		if ( a === '--frames' ) options.frames = Number( argv[ ++ i ] );
		else if ( a === '--scene' ) options.scenes.push( argv[ ++ i ] );
		else if ( a === '--times-only' ) options.timesOnly = true;
		else throw new Error( `unknown argument "${a}"` );

	}

	if ( ! Number.isInteger( options.frames ) || options.frames < 1 ) throw new Error( '--frames needs a positive integer' );
	return options;

}

// --- PNG writing: 8-bit RGB, each row with the filter of smallest absolute sum (the usual heuristic) ---

const crcTable = new Uint32Array( 256 ).map( ( _, n ) => {

	let c = n;
	for ( let k = 0; k < 8; k ++ ) c = c & 1 ? 0xedb88320 ^ ( c >>> 1 ) : c >>> 1;
	return c >>> 0;

} );

function crc32( bytes ) {

	let c = 0xffffffff;
	for ( const b of bytes ) c = crcTable[ ( c ^ b ) & 255 ] ^ ( c >>> 8 );
	return ( c ^ 0xffffffff ) >>> 0;

}

function chunk( type, data ) {

	const out = Buffer.alloc( 12 + data.length );
	out.writeUInt32BE( data.length, 0 );
	out.write( type, 4, 'latin1' );
	data.copy( out, 8 );
	out.writeUInt32BE( crc32( out.subarray( 4, 8 + data.length ) ), 8 + data.length );
	return out;

}

function paeth( a, b, c ) {

	const p = a + b - c, pa = Math.abs( p - a ), pb = Math.abs( p - b ), pc = Math.abs( p - c );
	return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;

}

function encodePng( width, height, rgb ) {

	const stride = width * 3;
	const filtered = Buffer.alloc( ( stride + 1 ) * height );
	const candidate = Buffer.alloc( stride );
	const zero = Buffer.alloc( stride );
	for ( let y = 0; y < height; y ++ ) {

		const row = rgb.subarray( y * stride, ( y + 1 ) * stride );
		const up = y > 0 ? rgb.subarray( ( y - 1 ) * stride, y * stride ) : zero;
		let best = null, bestType = 0, bestScore = Infinity;
		for ( let type = 0; type < 5; type ++ ) {

			let score = 0;
			for ( let x = 0; x < stride; x ++ ) {

				const a = x >= 3 ? row[ x - 3 ] : 0, b = up[ x ], c = x >= 3 ? up[ x - 3 ] : 0;
				const predictor = [ 0, a, b, ( a + b ) >> 1, paeth( a, b, c ) ][ type ];
				const v = ( row[ x ] - predictor ) & 255;
				candidate[ x ] = v;
				score += v < 128 ? v : 256 - v;

			}

			if ( score < bestScore ) {

				bestScore = score;
				bestType = type;
				best = Buffer.from( candidate );

			}

		}

		filtered[ y * ( stride + 1 ) ] = bestType;
		best.copy( filtered, y * ( stride + 1 ) + 1 );

	}

	const header = Buffer.alloc( 13 );
	header.writeUInt32BE( width, 0 );
	header.writeUInt32BE( height, 4 );
	header[ 8 ] = 8; // bit depth
	header[ 9 ] = 2; // colour type RGB
	return Buffer.concat( [
		Buffer.from( [ 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a ] ),
		chunk( 'IHDR', header ),
		chunk( 'IDAT', zlib.deflateSync( filtered, { level: 9, memLevel: 9 } ) ),
		chunk( 'IEND', Buffer.alloc( 0 ) ),
	] );

}

// GL rows come bottom-up; the PNG is top-down and drops alpha (the scenes clear to an opaque background).
function glPixelsToRgb( width, height, rgba ) {

	const rgb = Buffer.alloc( width * height * 3 );
	for ( let y = 0; y < height; y ++ ) {

		const source = ( height - 1 - y ) * width * 4;
		for ( let x = 0; x < width; x ++ ) {

			rgb[ ( y * width + x ) * 3 ] = rgba[ source + x * 4 ];
			rgb[ ( y * width + x ) * 3 + 1 ] = rgba[ source + x * 4 + 1 ];
			rgb[ ( y * width + x ) * 3 + 2 ] = rgba[ source + x * 4 + 2 ];

		}

	}

	return rgb;

}

// --- The loopback server: the page, the page module, the scene files and the three package ---

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json' };

const pageHtml = `<!doctype html>
<html><head><meta charset="utf-8">
<script type="importmap">{ "imports": { "three": "/three/build/three.module.js", "three/addons/": "/three/examples/jsm/" } }</script>
<script type="module" src="/parity/reference-page.mjs"></script>
</head><body></body></html>`;

// Maps a URL path into one of the served folders; anything that would leave its folder is not found.
function resolveUrl( urlPath ) {

	const mounts = [ [ '/three/', threeDir ], [ '/parity/', here ] ];
	for ( const [ prefix, dir ] of mounts ) {

		if ( ! urlPath.startsWith( prefix ) ) continue;
		const file = path.resolve( dir, '.' + decodeURIComponent( urlPath.slice( prefix.length - 1 ) ) );
		return file.startsWith( dir + path.sep ) ? file : null;

	}

	return null;

}

function startServer() {

	const server = http.createServer( ( request, response ) => {

		const urlPath = new URL( request.url, 'http://127.0.0.1' ).pathname;
		if ( urlPath === '/' ) {

			response.writeHead( 200, { 'content-type': 'text/html' } );
			response.end( pageHtml );
			return;

		}

		const file = resolveUrl( urlPath );
		if ( file && fs.existsSync( file ) && fs.statSync( file ).isFile() ) {

			response.writeHead( 200, { 'content-type': types[ path.extname( file ) ] ?? 'application/octet-stream' } );
			fs.createReadStream( file ).pipe( response );

		} else {

			response.writeHead( 404 );
			response.end();

		}

	} );
	return new Promise( ( resolve, reject ) => {

		server.once( 'error', reject );
		server.listen( 0, '127.0.0.1', () => resolve( server ) );

	} );

}

function median( values ) {

	const sorted = [ ...values ].sort( ( a, b ) => a - b );
	const mid = sorted.length >> 1;
	return sorted.length % 2 ? sorted[ mid ] : ( sorted[ mid - 1 ] + sorted[ mid ] ) / 2;

}

const round = ( x ) => Math.round( x * 1000 ) / 1000;

async function main() {

	const options = parseArguments( process.argv.slice( 2 ) );
	if ( ! fs.existsSync( chromiumPath ) ) throw new Error( `${chromiumPath} is missing: run scripts/make-references.sh` );
	const threeVersion = JSON.parse( fs.readFileSync( path.join( threeDir, 'package.json' ), 'utf8' ) ).version;
	if ( threeVersion !== '0.182.0' ) throw new Error( `three ${threeVersion} found, 0.182.0 needed: run scripts/setup.sh` );
	const require = createRequire( path.join( npmRoot, 'package.json' ) );
	const { chromium } = require( 'playwright-core' );

	let names = fs.readdirSync( scenesDir ).filter( ( f ) => f.endsWith( '.json' ) ).map( ( f ) => f.slice( 0, - 5 ) ).sort();
	if ( options.scenes.length ) {

		for ( const s of options.scenes ) if ( ! names.includes( s ) ) throw new Error( `no scene "${s}"` );
		names = names.filter( ( n ) => options.scenes.includes( n ) );

	}

	const server = await startServer();
	const profile = fs.mkdtempSync( path.join( os.tmpdir(), 'parity-chromium-' ) );
	let context = null;
	try {

		context = await chromium.launchPersistentContext( profile, {
			executablePath: chromiumPath, headless: true, args: chromiumFlags,
		} );
		const page = context.pages()[ 0 ] ?? await context.newPage();
		const problems = [];
		page.on( 'console', ( m ) => {

			if ( m.type() === 'error' || m.type() === 'warning' ) problems.push( `${m.type()}: ${m.text()}` );

		} );
		page.on( 'pageerror', ( e ) => problems.push( `page error: ${e.message}` ) );
		await page.goto( `http://127.0.0.1:${server.address().port}/` );
		await page.waitForFunction( () => window.parityReady === true, null, { timeout: 30000 } ).catch( () => {

			throw new Error( `the page did not load:\n${problems.join( '\n' )}` );

		} );
		const gl = await page.evaluate( () => window.parityGlInfo() );
		if ( ! gl ) throw new Error( 'Chromium gave no WebGL 2 context' );
		const browser = ( await page.evaluate( () => navigator.userAgent ) ).match( /Chrome\/([\d.]+)/ )?.[ 1 ] ?? 'unknown';
		console.log( `three r${await page.evaluate( () => window.parityRevision )}, Chromium ${browser}, ${gl.renderer}` );

		const timesFile = path.join( referencesDir, 'frame-times.json' );
		const previous = fs.existsSync( timesFile ) ? JSON.parse( fs.readFileSync( timesFile, 'utf8' ) ) : { scenes: {} };
		const times = {
			three: threeVersion,
			browser: `Chromium ${browser}`,
			webgl: gl.renderer,
			cpu: os.cpus()[ 0 ]?.model ?? '',
			cores: os.cpus().length,
			method: `median of ${options.frames} frames of renderer.render() + gl.finish() + a 1-pixel readPixels, after 3 warm-up frames`,
			scenes: { ...previous.scenes },
		};
		fs.mkdirSync( referencesDir, { recursive: true } );
		for ( const name of names ) {

			const description = JSON.parse( fs.readFileSync( path.join( scenesDir, name + '.json' ), 'utf8' ) );
			problems.length = 0;
			const result = await page.evaluate( ( [ d, o ] ) => window.renderParityScene( d, o ),
				[ description, { frames: options.frames, picture: ! options.timesOnly } ] );
			for ( const p of problems ) console.log( `  ${name}: ${p}` );
			if ( ! options.timesOnly ) {

				const rgba = Buffer.from( result.pixels, 'base64' );
				const png = encodePng( result.width, result.height, glPixelsToRgb( result.width, result.height, rgba ) );
				fs.writeFileSync( path.join( referencesDir, name + '.png' ), png );

			}

			const entry = {
				size: [ result.width, result.height ],
				medianMs: round( median( result.times ) ),
				minMs: round( Math.min( ...result.times ) ),
				maxMs: round( Math.max( ...result.times ) ),
				drawCalls: result.drawCalls,
				triangles: result.triangles,
			};
			times.scenes[ name ] = entry;
			console.log( `${name}: ${result.width}x${result.height}, median ${entry.medianMs} ms, ${entry.drawCalls} draw calls` );

		}

		const ordered = Object.fromEntries( Object.keys( times.scenes ).sort().map( ( k ) => [ k, times.scenes[ k ] ] ) );
		fs.writeFileSync( timesFile, JSON.stringify( { ...times, scenes: ordered }, null, '\t' ) + '\n' );

	} finally {

		await context?.close();
		server.close();
		fs.rmSync( profile, { recursive: true, force: true } );

	}

}

main().catch( ( error ) => {

	console.error( `make-references: ${error.message}` );
	process.exit( 1 );

} );
