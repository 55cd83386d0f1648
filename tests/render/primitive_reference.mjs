// Prints the vertex data of three.js r182's primitive geometries for the parameter sets the scene's primitive
// objects use (their field defaults, slices, open ends, tapers, several segment counts), so the C++ generators
// can be compared number for number. Angles are given in radians as the objects pass them (degrees * PI / 180).
//
// Regenerate the committed reference with:
//   node tests/render/primitive_reference.mjs > tests/render/primitive_reference.json

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const threeSrc = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three', 'src' );
const THREE = await import( pathToFileURL( path.join( threeSrc, 'Three.Core.js' ) ).href );

const deg = ( d ) => d * THREE.MathUtils.DEG2RAD;

const cases = [
	[ 'Sphere', [ 1, 8, 6, 0, deg( 360 ), 0, deg( 180 ) ] ],
	[ 'Sphere', [ 2.5, 5, 3, 0, deg( 180 ), 0, deg( 180 ) ] ],
	[ 'Sphere', [ 1, 6, 4, deg( 30 ), deg( 360 ), 0, deg( 90 ) ] ],
	[ 'Sphere', [ 0.7, 4, 3, 0, deg( 360 ), deg( 20 ), deg( 120 ) ] ],
	[ 'Sphere', [ 1, 2.7, 1.2, 0, deg( 360 ), 0, deg( 180 ) ] ],
	[ 'Cylinder', [ 1, 1, 1, 8, 1, false, 0, deg( 360 ) ] ],
	[ 'Cylinder', [ 0.5, 1.5, 2, 6, 3, true, deg( 45 ), deg( 270 ) ] ],
	[ 'Cylinder', [ 2.2, 2.5, 0.5, 7, 2, false, 0, deg( 360 ) ] ],
	[ 'Cylinder', [ 1, 0, 1, 5, 2, false, 0, deg( 360 ) ] ],
	[ 'Cone', [ 1, 1, 8, 1, false, 0, deg( 360 ) ] ],
	[ 'Cone', [ 0.35, 1.1, 5, 2, true, deg( 90 ), deg( 180 ) ] ],
	[ 'Plane', [ 1, 1, 1, 1 ] ],
	[ 'Plane', [ 3, 2, 3, 2 ] ],
	[ 'Plane', [ 40, 60, 2.5, 1.9 ] ],
	[ 'Ring', [ 0.5, 1, 8, 1, 0, deg( 360 ) ] ],
	[ 'Ring', [ 1.75, 1.95, 5, 3, deg( 10 ), deg( 200 ) ] ],
	[ 'Torus', [ 1, 0.4, 8, 16, deg( 360 ) ] ],
	[ 'Torus', [ 1.2, 0.28, 3, 5, deg( 135 ) ] ],
];

const make = {
	Sphere: ( p ) => new THREE.SphereGeometry( ...p ),
	Cylinder: ( p ) => new THREE.CylinderGeometry( ...p ),
	Cone: ( p ) => new THREE.ConeGeometry( ...p ),
	Plane: ( p ) => new THREE.PlaneGeometry( ...p ),
	Ring: ( p ) => new THREE.RingGeometry( ...p ),
	Torus: ( p ) => new THREE.TorusGeometry( ...p ),
};

const out = { three: THREE.REVISION, cases: [] };
for ( const [ kind, parameters ] of cases ) {

	const g = make[ kind ]( parameters );
	g.computeBoundingSphere();
	out.cases.push( {
		kind,
		parameters,
		position: Array.from( g.attributes.position.array ),
		normal: Array.from( g.attributes.normal.array ),
		uv: Array.from( g.attributes.uv.array ),
		index: Array.from( g.index.array ),
		groups: g.groups.map( ( x ) => [ x.start, x.count, x.materialIndex ] ),
		boundingSphere: [ ...g.boundingSphere.center.toArray(), g.boundingSphere.radius ],
	} );

}

console.log( JSON.stringify( out ) );
