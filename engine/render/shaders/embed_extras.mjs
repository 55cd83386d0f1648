// Build step: takes the renderer's remaining three.js r182 data from the installed npm package and writes it as
// C++ tables (RenderExtrasTables.cpp):
//   - the programs of PMREMGenerator's passes (GGX convolution, spherical Gaussian blur, cube map and
//     equirectangular conversion) and its sample counts, read from the generator's own materials;
//   - the LTC lookup tables rect-area lights sample (RectAreaLightTexturesLib, float version);
//   - the content of RoomEnvironment (meshes with their world matrices and materials, and its light).
// Everything is read by running three's own modules, never by copying their source.
//
// Usage: node embed_extras.mjs <three package dir> <output .cpp>

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { cppString } from './cpp_text.mjs';

const kRequiredVersion = '0.182.0';

function fail( message ) {

	process.stderr.write( `embed_extras: ${message}\n` );
	process.exit( 1 );

}

const [ threeDir, outFile ] = process.argv.slice( 2 );
if ( ! threeDir || ! outFile ) fail( 'usage: node embed_extras.mjs <three package dir> <output .cpp>' );
const packageJson = path.join( threeDir, 'package.json' );
if ( ! fs.existsSync( packageJson ) ) fail( `three@${kRequiredVersion} is not installed at ${threeDir}; run scripts/setup.sh` );
const version = JSON.parse( fs.readFileSync( packageJson, 'utf8' ) ).version;
if ( version !== kRequiredVersion ) fail( `${threeDir} holds three@${version}, the renderer needs three@${kRequiredVersion}` );

const load = ( file ) => import( pathToFileURL( path.join( threeDir, file ) ).href );

// --- PMREM programs ---

const { PMREMGenerator } = await load( 'src/extras/PMREMGenerator.js' );
// The generator only needs a renderer to draw; making its materials needs none. compile() is a no-op here.
const generator = new PMREMGenerator( { compile: () => {} } );
generator._setSize( 256 );
generator._allocateTargets();
generator.compileCubemapShader();
generator.compileEquirectangularShader();
const ggx = generator._ggxMaterial;
const blur = generator._blurMaterial;
const cubemap = generator._cubemapMaterial;
const equirect = generator._equirectMaterial;
for ( const [ name, m ] of Object.entries( { ggx, blur, cubemap, equirect } ) ) {

	if ( ! m || typeof m.vertexShader !== 'string' || typeof m.fragmentShader !== 'string' ) fail( `PMREMGenerator has no ${name} material` );

}

if ( ggx.vertexShader !== blur.vertexShader || ggx.vertexShader !== cubemap.vertexShader ) fail( 'PMREM passes no longer share one vertex shader' );
const ggxSamples = ggx.defines.GGX_SAMPLES;
const blurSamples = blur.defines.n;
if ( ! Number.isInteger( ggxSamples ) || ! Number.isInteger( blurSamples ) ) fail( 'unexpected PMREM sample counts' );

// --- LTC tables ---

const { RectAreaLightTexturesLib } = await load( 'examples/jsm/lights/RectAreaLightTexturesLib.js' );
RectAreaLightTexturesLib.init();
const ltc1 = RectAreaLightTexturesLib.LTC_FLOAT_1;
const ltc2 = RectAreaLightTexturesLib.LTC_FLOAT_2;
for ( const t of [ ltc1, ltc2 ] ) {

	if ( t.image.width !== 64 || t.image.height !== 64 || t.image.data.length !== 64 * 64 * 4 ) fail( 'unexpected LTC table layout' );

}

// --- RoomEnvironment ---

const { RoomEnvironment } = await load( 'examples/jsm/environments/RoomEnvironment.js' );
const room = new RoomEnvironment();
room.updateMatrixWorld( true );

const roomMeshes = [];
const roomLights = [];
let roomGeometry = null;

function materialOf( m ) {

	const kinds = { MeshStandardMaterial: 'Standard', MeshLambertMaterial: 'Lambert', MeshBasicMaterial: 'Basic' };
	if ( ! ( m.type in kinds ) ) fail( `RoomEnvironment uses an unexpected material ${m.type}` );
	return {
		kind: kinds[ m.type ],
		color: [ m.color.r, m.color.g, m.color.b ],
		emissive: m.emissive ? [ m.emissive.r, m.emissive.g, m.emissive.b ] : [ 0, 0, 0 ],
		emissiveIntensity: m.emissiveIntensity ?? 1,
		roughness: m.roughness ?? 1,
		metalness: m.metalness ?? 0,
		side: m.side,
		id: m.id,
	};

}

function checkGeometry( g ) {

	const p = g.parameters;
	if ( g.type !== 'BoxGeometry' || p.width !== 1 || p.height !== 1 || p.depth !== 1 ||
		p.widthSegments !== 1 || p.heightSegments !== 1 || p.depthSegments !== 1 || g.attributes.uv !== undefined ) {

		fail( 'RoomEnvironment no longer uses one unit BoxGeometry without uvs' );

	}

	if ( roomGeometry !== null && roomGeometry !== g ) fail( 'RoomEnvironment uses more than one geometry' );
	roomGeometry = g;

}

for ( const object of room.children ) {

	if ( object.isPointLight ) {

		roomLights.push( {
			color: [ object.color.r, object.color.g, object.color.b ], intensity: object.intensity,
			distance: object.distance, decay: object.decay, position: object.position.toArray(),
		} );

	} else if ( object.isInstancedMesh ) {

		checkGeometry( object.geometry );
		const instance = new object.matrixWorld.constructor();
		for ( let i = 0; i < object.count; i ++ ) {

			object.getMatrixAt( i, instance );
			const world = object.matrixWorld.clone().multiply( instance );
			roomMeshes.push( { matrix: world.elements.slice(), material: materialOf( object.material ) } );

		}

	} else if ( object.isMesh ) {

		checkGeometry( object.geometry );
		roomMeshes.push( { matrix: object.matrixWorld.elements.slice(), material: materialOf( object.material ) } );

	} else {

		fail( `RoomEnvironment holds an unexpected ${object.type}` );

	}

}

// Materials are shared between meshes: number them in order of first use.
const materialIds = [];
const materials = [];
for ( const mesh of roomMeshes ) {

	let index = materialIds.indexOf( mesh.material.id );
	if ( index < 0 ) {

		index = materials.length;
		materialIds.push( mesh.material.id );
		materials.push( mesh.material );

	}

	mesh.materialIndex = index;

}

// --- Output ---

const num = ( v ) => {

	if ( ! Number.isFinite( v ) ) fail( `non-finite number ${v}` );
	const t = String( v );
	return /[.e]/.test( t ) ? t : t + '.0';

};

// Float tables as their bit patterns: exact, and quick to compile.
function floatBits( array ) {

	const words = new Uint32Array( new Float32Array( array ).buffer );
	const lines = [];
	for ( let i = 0; i < words.length; i += 8 ) {

		lines.push( '\t' + Array.from( words.subarray( i, i + 8 ), ( w ) => '0x' + w.toString( 16 ).padStart( 8, '0' ) ).join( ', ' ) + ',' );

	}

	return lines.join( '\n' );

}

const sides = { 0: 'Front', 1: 'Back', 2: 'Double' };
const out = [];
out.push( '// Generated by engine/render/shaders/embed_extras.mjs from three@' + version + '. Do not edit.' );
out.push( '#include "engine/render/shaders/RenderExtras.h"' );
out.push( '' );
out.push( 'namespace korvanix::render::extratables {' );
out.push( '' );
out.push( 'const char* const kPmremVertex =\n' + cppString( ggx.vertexShader ) + ';' );
out.push( 'const char* const kPmremGgxFragment =\n' + cppString( ggx.fragmentShader ) + ';' );
out.push( 'const char* const kPmremBlurFragment =\n' + cppString( blur.fragmentShader ) + ';' );
out.push( 'const char* const kPmremCubemapFragment =\n' + cppString( cubemap.fragmentShader ) + ';' );
out.push( 'const char* const kPmremEquirectFragment =\n' + cppString( equirect.fragmentShader ) + ';' );
out.push( `const int kPmremGgxSamples = ${ggxSamples};` );
out.push( `const int kPmremBlurSamples = ${blurSamples};` );
out.push( '' );
out.push( 'const uint32_t kLtc1Bits[64 * 64 * 4] = {\n' + floatBits( ltc1.image.data ) + '\n};' );
out.push( 'const uint32_t kLtc2Bits[64 * 64 * 4] = {\n' + floatBits( ltc2.image.data ) + '\n};' );
out.push( '' );
out.push( 'const RoomMaterial kRoomMaterials[] = {' );
for ( const m of materials ) {

	out.push( `\t{ RoomMaterialKind::${m.kind}, { ${m.color.map( num ).join( ', ' )} }, { ${m.emissive.map( num ).join( ', ' )} }, ` +
		`${num( m.emissiveIntensity )}, ${num( m.roughness )}, ${num( m.metalness )}, Side::${sides[ m.side ]} },` );

}

out.push( '};' );
out.push( `const size_t kRoomMaterialCount = ${materials.length};` );
out.push( 'const RoomMesh kRoomMeshes[] = {' );
for ( const m of roomMeshes ) out.push( `\t{ { ${m.matrix.map( num ).join( ', ' )} }, ${m.materialIndex} },` );
out.push( '};' );
out.push( `const size_t kRoomMeshCount = ${roomMeshes.length};` );
out.push( 'const RoomLight kRoomLights[] = {' );
for ( const l of roomLights ) {

	out.push( `\t{ { ${l.color.map( num ).join( ', ' )} }, ${num( l.intensity )}, ${num( l.distance )}, ${num( l.decay )}, ` +
		`{ ${l.position.map( num ).join( ', ' )} } },` );

}

out.push( '};' );
out.push( `const size_t kRoomLightCount = ${roomLights.length};` );
out.push( '' );
out.push( '} // namespace korvanix::render::extratables' );

fs.mkdirSync( path.dirname( outFile ), { recursive: true } );
fs.writeFileSync( outFile, out.join( '\n' ) + '\n' );
