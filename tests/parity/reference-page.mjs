// Runs in headless Chromium (served by make-references.mjs): builds a parity scene description with three.js r182
// and renders it. Keep the rules here in step with tests/parity/README.md and support/SceneDescription.cpp, which
// read the same files on the native side.

import * as THREE from 'three';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
import { RectAreaLightUniformsLib } from 'three/addons/lights/RectAreaLightUniformsLib.js';

RectAreaLightUniformsLib.init();

const TONE_MAPPINGS = {
	'none': THREE.NoToneMapping,
	'linear': THREE.LinearToneMapping,
	'reinhard': THREE.ReinhardToneMapping,
	'cineon': THREE.CineonToneMapping,
	'aces-filmic': THREE.ACESFilmicToneMapping,
	'agx': THREE.AgXToneMapping,
	'neutral': THREE.NeutralToneMapping,
};
const SHADOW_TYPES = {
	'basic': THREE.BasicShadowMap,
	'pcf': THREE.PCFShadowMap,
	'pcf-soft': THREE.PCFSoftShadowMap,
	'vsm': THREE.VSMShadowMap,
};
const COLOR_SPACES = { 'srgb': THREE.SRGBColorSpace, 'srgb-linear': THREE.LinearSRGBColorSpace };
const SIDES = { 'front': THREE.FrontSide, 'back': THREE.BackSide, 'double': THREE.DoubleSide };
const MATERIAL_COLORS = [ 'color', 'emissive', 'specular', 'sheenColor', 'specularColor' ];
const MATERIAL_TEXTURES = [ 'map', 'gradientMap', 'matcap' ];
const TEXTURE_COLOR_SPACES = { 'none': THREE.NoColorSpace, ...COLOR_SPACES };

function pick( table, key, what ) {

	if ( ! ( key in table ) ) throw new Error( `unknown ${what} "${key}"` );
	return table[ key ];

}

const vec3 = ( a, fallback ) => new THREE.Vector3( ...( a ?? fallback ) );

// "#rrggbb" is sRGB, as three's Color(hex) takes it; it becomes linear in the working colour space.
const color = ( hex ) => new THREE.Color( hex );

function srgbComponents( hex ) {

	const n = parseInt( hex.slice( 1 ), 16 );
	return [ ( n >> 16 ) & 255, ( n >> 8 ) & 255, n & 255 ].map( ( c ) => c / 255 );

}

function makeGeometry( g ) {

	switch ( g.type ) {

		case 'box': return new THREE.BoxGeometry( g.width, g.height, g.depth, g.widthSegments, g.heightSegments, g.depthSegments );
		case 'sphere': return new THREE.SphereGeometry( g.radius, g.widthSegments, g.heightSegments );
		case 'plane': return new THREE.PlaneGeometry( g.width, g.height, g.widthSegments, g.heightSegments );
		case 'cylinder': return new THREE.CylinderGeometry( g.radiusTop, g.radiusBottom, g.height, g.radialSegments, g.heightSegments, g.openEnded );
		case 'torus': return new THREE.TorusGeometry( g.radius, g.tube, g.radialSegments, g.tubularSegments );
		default: throw new Error( `unknown geometry "${g.type}"` );

	}

}

// A texture given texel by texel: `texels` are "#rrggbb" (opaque), row by row from the bottom (v = 0) up, as a
// DataTexture takes them (nearest filtering, no mipmaps, clamped, no flip).
function makeTexture( t ) {

	const data = new Uint8Array( t.width * t.height * 4 );
	if ( t.texels.length !== t.width * t.height ) throw new Error( 'texture: texels do not match width x height' );
	t.texels.forEach( ( hex, i ) => {

		const n = parseInt( hex.slice( 1 ), 16 );
		data.set( [ ( n >> 16 ) & 255, ( n >> 8 ) & 255, n & 255, 255 ], i * 4 );

	} );
	const texture = new THREE.DataTexture( data, t.width, t.height );
	texture.colorSpace = pick( TEXTURE_COLOR_SPACES, t.colorSpace ?? 'none', 'colour space' );
	texture.needsUpdate = true;
	return texture;

}

// Material parameters: three's property names; colours as "#rrggbb", or for swept colours an [r, g, b] triple of
// sRGB components in 0..1.
function makeMaterial( m ) {

	const classes = {
		'standard': THREE.MeshStandardMaterial,
		'lambert': THREE.MeshLambertMaterial,
		'phong': THREE.MeshPhongMaterial,
		'basic': THREE.MeshBasicMaterial,
		'physical': THREE.MeshPhysicalMaterial,
		'normal': THREE.MeshNormalMaterial,
		'toon': THREE.MeshToonMaterial,
		'matcap': THREE.MeshMatcapMaterial,
		'points': THREE.PointsMaterial,
		'shadow': THREE.ShadowMaterial,
	};
	const material = new ( pick( classes, m.type, 'material' ) )();
	for ( const [ key, value ] of Object.entries( m ) ) {

		if ( key === 'type' ) continue;
		if ( MATERIAL_COLORS.includes( key ) ) {

			if ( typeof value === 'string' ) material[ key ].set( value );
			else material[ key ].setRGB( value[ 0 ], value[ 1 ], value[ 2 ], THREE.SRGBColorSpace );

		} else if ( MATERIAL_TEXTURES.includes( key ) ) {

			if ( ! ( key in material ) ) throw new Error( `material ${m.type} has no "${key}"` );
			material[ key ] = makeTexture( value );

		} else if ( key === 'side' ) {

			material.side = pick( SIDES, value, 'side' );

		} else {

			if ( ! ( key in material ) ) throw new Error( `material ${m.type} has no "${key}"` );
			material[ key ] = value;

		}

	}

	return material;

}

// Sweeps interpolate linearly over the copies along one grid axis: numbers directly, colours in their sRGB
// components. A single copy takes the "from" value.
function sweptMaterial( base, sweep, index, count ) {

	const m = { ...base };
	if ( ! sweep ) return m;
	for ( const [ axis, parameters ] of Object.entries( sweep ) ) {

		const a = { x: 0, y: 1, z: 2 }[ axis ];
		const t = count[ a ] > 1 ? index[ a ] / ( count[ a ] - 1 ) : 0;
		for ( const [ key, [ from, to ] ] of Object.entries( parameters ) ) {

			if ( MATERIAL_COLORS.includes( key ) ) {

				const f = srgbComponents( from ), e = srgbComponents( to );
				m[ key ] = f.map( ( c, i ) => c + ( e[ i ] - c ) * t );

			} else {

				m[ key ] = from + ( to - from ) * t;

			}

		}

	}

	return m;

}

// A named material is one object for every mesh naming it (kept in `named`); an inline one is shared by the
// copies of its entry; swept copies each get their own.
function addMeshes( scene, d, materials, named ) {

	const geometry = makeGeometry( d.geometry );
	const isNamed = typeof d.material === 'string';
	const base = isNamed ? materials[ d.material ] : d.material;
	if ( ! base ) throw new Error( `unknown material "${d.material}"` );
	const count = d.grid?.count ?? [ 1, 1, 1 ];
	const spacing = d.grid?.spacing ?? [ 0, 0, 0 ];
	const origin = vec3( d.position, [ 0, 0, 0 ] );
	let shared = isNamed ? named.get( d.material ) ?? null : null;
	// Copies in x-fastest order, centred on the mesh's position.
	for ( let k = 0; k < count[ 2 ]; k ++ ) for ( let j = 0; j < count[ 1 ]; j ++ ) for ( let i = 0; i < count[ 0 ]; i ++ ) {

		let material;
		if ( d.sweep ) {

			material = makeMaterial( sweptMaterial( base, d.sweep, [ i, j, k ], count ) );

		} else {

			if ( ! shared ) {

				shared = makeMaterial( base );
				if ( isNamed ) named.set( d.material, shared );

			}

			material = shared;

		}

		const mesh = new THREE.Mesh( geometry, material );
		mesh.position.set(
			origin.x + ( i - ( count[ 0 ] - 1 ) / 2 ) * spacing[ 0 ],
			origin.y + ( j - ( count[ 1 ] - 1 ) / 2 ) * spacing[ 1 ],
			origin.z + ( k - ( count[ 2 ] - 1 ) / 2 ) * spacing[ 2 ] );
		mesh.rotation.set( ...( d.rotation ?? [ 0, 0, 0 ] ) );
		mesh.scale.copy( vec3( d.scale, [ 1, 1, 1 ] ) );
		mesh.castShadow = d.castShadow ?? false;
		mesh.receiveShadow = d.receiveShadow ?? false;
		scene.add( mesh );

	}

}

function applyShadow( light, s ) {

	light.castShadow = true;
	if ( ! s ) return;
	const shadow = light.shadow;
	if ( s.mapSize ) shadow.mapSize.set( s.mapSize[ 0 ], s.mapSize[ 1 ] );
	for ( const key of [ 'bias', 'normalBias', 'radius', 'blurSamples', 'intensity' ] ) if ( key in s ) shadow[ key ] = s[ key ];
	if ( s.camera ) Object.assign( shadow.camera, s.camera );
	shadow.camera.updateProjectionMatrix();

}

function makeLight( scene, l ) {

	let light;
	switch ( l.type ) {

		case 'ambient': light = new THREE.AmbientLight( l.color, l.intensity ); break;
		case 'hemisphere': light = new THREE.HemisphereLight( l.skyColor, l.groundColor, l.intensity ); break;
		case 'directional': light = new THREE.DirectionalLight( l.color, l.intensity ); break;
		case 'point': light = new THREE.PointLight( l.color, l.intensity, l.distance, l.decay ); break;
		case 'spot': light = new THREE.SpotLight( l.color, l.intensity, l.distance, l.angle, l.penumbra, l.decay ); break;
		case 'rect-area': light = new THREE.RectAreaLight( l.color, l.intensity, l.width, l.height ); break;
		case 'probe': {

			const sh = new THREE.SphericalHarmonics3().fromArray( l.coefficients.flat() );
			light = new THREE.LightProbe( sh, l.intensity );
			break;

		}

		default: throw new Error( `unknown light "${l.type}"` );

	}

	if ( l.position ) light.position.set( ...l.position );
	scene.add( light );
	if ( light.target ) {

		// The target takes part in the scene so its world matrix is current when the light reads it.
		light.target.position.set( ...( l.target ?? [ 0, 0, 0 ] ) );
		scene.add( light.target );

	} else if ( l.type === 'rect-area' ) {

		light.lookAt( ...( l.target ?? [ 0, 0, 0 ] ) );

	}

	if ( l.castShadow ) applyShadow( light, l.shadow );
	return light;

}

function makeCamera( c, width, height ) {

	let camera;
	if ( c.type === 'perspective' ) {

		camera = new THREE.PerspectiveCamera( c.fov, width / height, c.near, c.far );

	} else if ( c.type === 'orthographic' ) {

		camera = new THREE.OrthographicCamera( c.left, c.right, c.top, c.bottom, c.near, c.far );

	} else {

		throw new Error( `unknown camera "${c.type}"` );

	}

	camera.position.set( ...c.position );
	if ( c.up ) camera.up.set( ...c.up );
	camera.lookAt( ...( c.target ?? [ 0, 0, 0 ] ) );
	return camera;

}

function build( d, renderer ) {

	const [ width, height ] = d.size;
	renderer.setPixelRatio( 1 );
	renderer.setSize( width, height, false );
	renderer.toneMapping = pick( TONE_MAPPINGS, d.toneMapping ?? 'none', 'tone mapping' );
	renderer.toneMappingExposure = d.toneMappingExposure ?? 1;
	renderer.outputColorSpace = pick( COLOR_SPACES, d.outputColorSpace ?? 'srgb', 'colour space' );
	renderer.shadowMap.enabled = d.shadowMap?.enabled ?? false;
	renderer.shadowMap.type = pick( SHADOW_TYPES, d.shadowMap?.type ?? 'pcf', 'shadow type' );

	const scene = new THREE.Scene();
	scene.background = color( d.background ?? '#000000' );
	let environment = null;
	if ( d.environment ) {

		if ( d.environment.type !== 'room' ) throw new Error( `unknown environment "${d.environment.type}"` );
		const pmrem = new THREE.PMREMGenerator( renderer );
		const room = new RoomEnvironment();
		environment = pmrem.fromScene( room, d.environment.sigma ?? 0 );
		room.dispose();
		pmrem.dispose();
		scene.environment = environment.texture;
		scene.environmentIntensity = d.environment.intensity ?? 1;

	}

	for ( const l of d.lights ?? [] ) makeLight( scene, l );
	const named = new Map();
	for ( const m of d.meshes ?? [] ) addMeshes( scene, m, d.materials ?? {}, named );
	const camera = makeCamera( d.camera, width, height );
	return { scene, camera, environment };

}

function toBase64( bytes ) {

	let text = '';
	for ( let i = 0; i < bytes.length; i += 0x8000 ) text += String.fromCharCode.apply( null, bytes.subarray( i, i + 0x8000 ) );
	return btoa( text );

}

// Renders one description: the picture of its first frame (RGBA rows bottom-up, base64) and the times of `frames`
// further frames, each forced to completion with finish() and a one-pixel read-back.
window.renderParityScene = function ( description, { frames = 30, warmup = 3, picture = true } = {} ) {

	const canvas = document.createElement( 'canvas' );
	document.body.appendChild( canvas );
	const renderer = new THREE.WebGLRenderer( { canvas, antialias: false, preserveDrawingBuffer: true } );
	try {

		const gl = renderer.getContext();
		const { scene, camera, environment } = build( description, renderer );
		const [ width, height ] = description.size;

		renderer.render( scene, camera );
		let pixels = null;
		if ( picture ) {

			const rgba = new Uint8Array( width * height * 4 );
			gl.readPixels( 0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba );
			pixels = toBase64( rgba );

		}

		const one = new Uint8Array( 4 );
		for ( let i = 0; i < warmup; i ++ ) {

			renderer.render( scene, camera );
			gl.readPixels( 0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, one );

		}

		const times = [];
		for ( let i = 0; i < frames; i ++ ) {

			const start = performance.now();
			renderer.render( scene, camera );
			gl.finish();
			gl.readPixels( 0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, one );
			times.push( performance.now() - start );

		}

		const info = renderer.info.render;
		const result = { width, height, pixels, times, drawCalls: info.calls, triangles: info.triangles };
		scene.traverse( ( o ) => {

			if ( o.isMesh ) {

				o.material.dispose();
				o.geometry.dispose();

			}

		} );
		environment?.dispose();
		return result;

	} finally {

		renderer.dispose();
		renderer.forceContextLoss();
		canvas.remove();

	}

};

window.parityGlInfo = function () {

	const gl = document.createElement( 'canvas' ).getContext( 'webgl2' );
	if ( ! gl ) return null;
	const debug = gl.getExtension( 'WEBGL_debug_renderer_info' );
	return {
		version: gl.getParameter( gl.VERSION ),
		renderer: debug ? gl.getParameter( debug.UNMASKED_RENDERER_WEBGL ) : gl.getParameter( gl.RENDERER ),
	};

};

window.parityRevision = THREE.REVISION;
window.parityReady = true;
